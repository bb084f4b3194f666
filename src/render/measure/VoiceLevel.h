// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace vr::render
{

// The voice in a recording, as the ride's staging sees it: its loudness (BS.1770's gated integrated
// loudness, which counts the voiced passages and not the pauses between them, measured so that it
// follows a gain on the recording exactly) and whether its level moves as a voice does, syllable by
// syllable, or stays put, as noise, hum or a tone does.
class VoiceLevel
{
public:
    struct Measured
    {
        std::optional<double> loudnessLufs; // empty for digital silence
        double movementDb = 0.0;            // the spread of the voiced 100 ms stretches' loudness, 10th to 90th percentile
        double voicedSeconds = 0.0;         // the 100 ms stretches within voicedRangeLu of the loudness
        int channels = 0;                   // the recording's

        [[nodiscard]] bool movesAsAVoice() const noexcept { return loudnessLufs && movementDb >= leastVoiceMovementDb; }
    };

    // Empty when the file is not a recording the render reads (then the render says why), cannot be
    // read to its end, or when stopped.
    [[nodiscard]] static std::optional<Measured> measure (const juce::File& file, const std::atomic<bool>& stop);

    // A stretch counts as voiced within this of the recording's loudness (the gate EBU Tech 3342
    // puts under the loudness for its range).
    static constexpr double voicedRangeLu = 20.0;

    // Speech's 100 ms levels spread over 10 dB and more (syllables, consonants, gaps); steady noise's,
    // hum's or a tone's over a few tenths (the demo vocal 18 dB, white noise 0.2 dB).
    static constexpr double leastVoiceMovementDb = 3.0;
};

} // namespace vr::render
