// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// Runs the input through the processor with a learn requested, as the Learn button does, until
// the learned target has been written into `target`. The input may be brought to the level the ride
// works at first (inputGain), so that Learn hears a quiet recording's voice as it hears a loud one's:
// the target it learns is then on that level's scale.
class TargetLearnPass
{
public:
    struct Result
    {
        std::optional<float> targetDb; // empty when no target was learned
        juce::String error;            // why, when empty
        juce::String note;             // said beside a learned target
    };

    [[nodiscard]] static Result run (TolvaneProcessor& processor, const juce::File& input, const std::atomic<bool>& interrupted,
                                     float inputGain = 1.0f);
};

} // namespace vr::render
