// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceStaging.h"

namespace vr::render
{

// The checks run in order: a loudness must exist, then it must move as speech does, then the gain
// must stay within limits. The gain is the ride level minus the voice loudness. A ride at -18 with
// a voice at -35 gives +17 dB, while a voice at -60 needs 42 dB and is refused. A voice louder
// than the ride gets a negative gain.
VoiceStaging::Decision VoiceStaging::decide (const VoiceLevel::Measured& voice, double rideLevelDb)
{
    if (! voice.loudnessLufs)
        return { false, 0.0, "no voice found: nothing in the recording to measure (silence, or less than 0.4 s)" };

    const auto lufs = juce::String (*voice.loudnessLufs, 1);

    if (! voice.movesAsAVoice())
        return { false, 0.0,
                 "no voice found: the recording's 100 ms levels (" + lufs + " LUFS) spread over only " + juce::String (voice.movementDb, 1)
                     + " dB, as noise, hum or a tone do; speech spreads over " + juce::String (VoiceLevel::leastVoiceMovementDb, 0)
                     + " dB and more" };

    const auto gainDb = rideLevelDb - *voice.loudnessLufs;

    if (gainDb > mostGainDb)
        return { false, 0.0,
                 "no voice found: the recording is at " + lufs + " LUFS, more than " + juce::String (mostGainDb, 0)
                     + " dB under the level the ride works at (" + juce::String (rideLevelDb, 1) + " LUFS)" };

    return { true, gainDb, {} };
}

} // namespace vr::render
