#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// Runs the input through the processor with a learn requested, as the Learn button does, until
// the learned target has been written into `target`. Empty when the input ends before six seconds
// of singing were heard, or cannot be read.
class TargetLearnPass
{
public:
    [[nodiscard]] static std::optional<float> run (TolvaneProcessor& processor, const juce::File& input,
                                                   const std::atomic<bool>& interrupted);
};

} // namespace vr::render
