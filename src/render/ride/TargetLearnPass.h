// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// Runs the input through the processor with a learn requested, as the Learn button does, until
// the learned target has been written into `target`.
class TargetLearnPass
{
public:
    struct Result
    {
        std::optional<float> targetDb; // empty when no target was learned
        juce::String error;            // why, when empty
    };

    [[nodiscard]] static Result run (TolvaneProcessor& processor, const juce::File& input, const std::atomic<bool>& interrupted);
};

} // namespace vr::render
