// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vr::render
{

// The recordings people bring from phones, interviews and feeds (MP3, AAC in M4A or MP4, Opus and
// Vorbis), read through FFmpeg's libraries (FfmpegAudioReader); it writes nothing. tolvane-render
// registers it after the framework's own formats, which keep WAV, AIFF and FLAC.
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    // The framework's formats first, then this one.
    static void registerAll (juce::AudioFormatManager& formats);

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

} // namespace vr::render
