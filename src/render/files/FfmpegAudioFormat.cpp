// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FfmpegAudioFormat.h"

#include "FfmpegAudioReader.h"

namespace vr::render
{

// These extensions are what the manager matches file names against when choosing this format.
FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat ("Compressed audio (FFmpeg)", juce::StringArray { ".mp3", ".m4a", ".mp4", ".aac", ".opus", ".ogg", ".oga", ".mka", ".webm" })
{
}

void FfmpegAudioFormat::registerAll (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    // false keeps it from becoming the default format.
    formats.registerFormat (new FfmpegAudioFormat(), false);
}

// On success the reader holds source. On a refusal, source is deleted only when the caller asks
// for that.
juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (auto reader = FfmpegAudioReader::open (source))
        return reader.release();

    if (deleteStreamIfOpeningFails)
        delete source;

    return nullptr;
}

} // namespace vr::render
