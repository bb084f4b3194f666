// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OutputFormats.h"

namespace vr::render
{

namespace
{
// The settings are captured by value, so the factory keeps its own copy after the Settings it was
// built from is gone, and every writer it makes for a stream gets the same codec, bit rate and tag
// source.
FileRenderer::WriterFactory writerFactoryFor (const FfmpegAudioWriter::Settings& settings)
{
    return [settings] (juce::OutputStream* stream, double rate, int channels) {
        return std::unique_ptr<juce::AudioFormatWriter> (FfmpegAudioWriter::create (stream, rate, channels, settings));
    };
}
} // namespace

// The bit rate falls back to the format's default only when the options name none; with
// keepMetadata off the tag source is an empty file.
FfmpegAudioWriter::Settings OutputFormats::settingsFor (const juce::String& extension, int defaultKbps, const juce::File& input,
                                                        juce::StringArray* leftOut) const
{
    using Codec = FfmpegAudioWriter::Codec;

    FfmpegAudioWriter::Settings settings;
    // Any extension other than "mp3" or "m4a" is written as Opus.
    settings.codec = extension == "mp3" ? Codec::mp3 : extension == "m4a" ? Codec::aac
                                                                          : Codec::opus;
    settings.bitrateKbps = options.bitrateKbps.value_or (defaultKbps);
    settings.vbrLevel = options.vbrLevel;
    settings.metadataSource = options.keepMetadata ? input : juce::File();
    settings.leftOut = leftOut;
    // Only an MP3 in an audiobook render gets RenderOptions::audiobookRate; every other output
    // gets 0.
    settings.rateOverride = settings.codec == Codec::mp3 && options.audiobook ? RenderOptions::audiobookRate : 0;
    return settings;
}

void OutputFormats::addTo (FileRenderer& renderer, const juce::File& input, juce::StringArray& leftOut) const
{
    // Formats whose default bit rate is 0 are skipped here; the rest get a leading dot.
    for (const auto& [extension, defaultKbps] : RenderOptions::writtenFormats)
        if (defaultKbps != 0)
            renderer.addOutputFormat ("." + juce::String (extension), writerFactoryFor (settingsFor (extension, defaultKbps, input, &leftOut)));
}

FileRenderer::WriterFactory OutputFormats::trialEncoderFor (const juce::File& output) const
{
    // The first lossy format matching the output wins; an empty input and a null leftOut keep tags
    // out of the trial and note nothing. No match gives an empty factory.
    for (const auto& [extension, defaultKbps] : RenderOptions::writtenFormats)
        if (defaultKbps != 0 && output.hasFileExtension (extension))
            return writerFactoryFor (settingsFor (extension, defaultKbps, {}, nullptr));

    return {};
}

} // namespace vr::render
