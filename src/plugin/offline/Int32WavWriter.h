// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// A WAV writer for 32-bit integer samples, which the framework's WAV writer cannot write (it
// stores every 32-bit file as floating point). Integer PCM, little-endian, mono or stereo; the
// sizes in the header are filled in when the writer is destroyed. Files that would pass 4 GiB
// fail to write rather than wrap their sizes around.
class Int32WavWriter final : public juce::AudioFormatWriter
{
public:
    // Takes ownership of the stream, which must be able to seek back to the header.
    Int32WavWriter (juce::OutputStream* destination, double sampleRate, unsigned int numChannels);
    ~Int32WavWriter() override;

    bool write (const int** samples, int numSamples) override;
    bool flush() override;

    static constexpr int headerBytes = 68;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint64 dataBytes = 0;
    juce::HeapBlock<char> scratch;
    std::size_t scratchBytes = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Int32WavWriter)
};
