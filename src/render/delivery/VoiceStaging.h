// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "VoiceLevel.h"

#include <juce_core/juce_core.h>

namespace vr::render
{

// The one gain that brings a recording's voice to the level the ride works at (the ride's target,
// read as the voice's loudness) before anything rides it: the ride's target, its idle threshold and
// the candidates a delivery tries all stand in a fixed relation to the voice, so the same
// performance recorded 15 or 25 dB quieter is ridden and delivered the same. A recording with no
// voice to stage (silence, a level that does not move as speech does, or one so far under the ride
// that staging would only lift noise) is left as it is, and said so.
class VoiceStaging
{
public:
    struct Decision
    {
        bool voiceFound = false;
        double gainDb = 0.0;  // 0 where no voice was found
        juce::String noVoice; // why none was found: "no voice found: ..."
    };

    [[nodiscard]] static Decision decide (const VoiceLevel::Measured& voice, double rideLevelDb);

    // The most a recording is raised: a voice further under the ride than this is no recording made
    // to be heard (-58 LUFS at the plug-in's default target).
    static constexpr double mostGainDb = 40.0;
};

} // namespace vr::render
