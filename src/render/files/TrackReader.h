// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

struct SwrContext;

namespace vr::render
{

// One track of a conversation, read from its start block after block at the conversation's rate:
// converted with libswresample where the track was recorded at another rate, and silence after its
// end, so that tracks of different lengths and rates run side by side.
class TrackReader
{
public:
    struct Opened
    {
        std::unique_ptr<TrackReader> track; // null when the file cannot be read, then message says why
        juce::String message;
    };

    // A voice's track (mono or stereo), or the music's (its first two channels); a rate of 0 reads
    // the track at its own.
    static Opened open (const juce::File& file, double rate, bool isVoice);
    ~TrackReader();

    [[nodiscard]] int getNumChannels() const noexcept { return channels; }
    [[nodiscard]] double getSourceRate() const noexcept { return reader->sampleRate; }
    // The track's length at the conversation's rate.
    [[nodiscard]] juce::int64 getLength() const noexcept { return length; }

    // The next n samples (n at most blockSize) into getNumChannels() channels; false when the file
    // fails part way.
    [[nodiscard]] bool readNext (float* const* destination, int n);

    static constexpr int blockSize = 16384;

private:
    TrackReader (std::unique_ptr<juce::AudioFormatReader> reader, double rate);
    [[nodiscard]] bool convertMore();

    std::unique_ptr<juce::AudioFormatReader> reader;
    int channels = 0;
    juce::int64 length = 0;
    juce::int64 position = 0; // in the source
    SwrContext* converter = nullptr;
    bool flushed = false;
    juce::AudioBuffer<float> source;
    juce::AudioBuffer<float> converted; // what the converter gave and readNext has not yet taken
    int convertedCount = 0;
};

} // namespace vr::render
