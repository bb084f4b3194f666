// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vr
{

// The host-visible parameters as the parameter table describes them, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The skew that puts centre at the middle of [min, max] (the framework's rule).
float skewForCentre (float min, float max, float centre);

} // namespace vr
