// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterLayout.h"

#include "ParameterTable.h"

#include <cmath>

namespace vr
{

// Solves ((centre-min)/(max-min))^skew = 0.5 for skew. For example, min 0, max 100 and centre 25
// give log 0.5 / log 0.25 = 0.5. The centre must lie strictly between min and max.
float skewForCentre (float min, float max, float centre)
{
    return std::log (0.5f) / std::log ((centre - min) / (max - min));
}

namespace
{
juce::NormalisableRange<float> rangeOf (const ParameterSpec& spec)
{
    // An interval of 0 keeps the range continuous; without a centre the range is linear.
    return { spec.min, spec.max, 0.0f, spec.centre ? skewForCentre (spec.min, spec.max, *spec.centre) : 1.0f };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, spec.versionHint };

    switch (spec.kind)
    {
        case ParameterSpec::Kind::toggle:
            // A default above 0.5 starts the toggle on.
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);

        case ParameterSpec::Kind::choice:
        {
            juce::StringArray choices;

            for (const auto* choice : spec.choices)
                choices.add (choice);

            // The default value is the choice's index, truncated.
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, choices, static_cast<int> (spec.defaultValue));
        }

        case ParameterSpec::Kind::number:
            break;
    }

    // Number parameters fall through to a float with the unit as its label.
    return std::make_unique<juce::AudioParameterFloat> (id, spec.name, rangeOf (spec), spec.defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (spec.unit));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterTable)
        layout.add (makeParameter (spec));

    return layout;
}

} // namespace vr
