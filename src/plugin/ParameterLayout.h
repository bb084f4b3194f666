#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vr
{

// The twenty host-visible parameters, in the order the host lists them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The skew that puts centre at the middle of [min, max] (the framework's rule).
float skewForCentre (float min, float max, float centre);

} // namespace vr
