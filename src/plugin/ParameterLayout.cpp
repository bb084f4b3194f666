/*
 * Builds the host-visible parameters in listing order. Ranges are either linear or skewed so that
 * a chosen value sits at the middle of the control, and each parameter carries the version hint of
 * the layout that introduced it.
 */
#include "ParameterLayout.h"

#include "ParameterIds.h"

#include <cmath>

namespace vr
{

float skewForCentre (float min, float max, float centre)
{
    // Valid only for a centre strictly between min and max. For Target (min -40, max 0, centre
    // -18) the proportion is 22/40 = 0.55, so the skew is ln 0.5 / ln 0.55 ≈ 1.16, and the
    // framework maps the control's midpoint back to exp(ln 0.55) = 0.55 of the range, which is
    // -18. A centre at the midpoint gives a skew of 1.
    return std::log (0.5f) / std::log ((centre - min) / (max - min));
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

juce::NormalisableRange<float> linearRange (float min, float max)
{
    // No interval, so the value is continuous; a skew of 1 keeps the mapping linear.
    return { min, max, 0.0f, 1.0f };
}

juce::NormalisableRange<float> centredRange (float min, float max, float centre)
{
    return { min, max, 0.0f, skewForCentre (min, max, centre) };
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range,
               float defaultValue, const char* label)
{
    // Every float added here carries version hint 1.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue, int versionHint)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    // The order of these calls is the order hosts list the parameters.
    addFloat (layout, ids::target, "Target", centredRange (-40.0f, 0.0f, -18.0f), -18.0f, "dBFS");
    addFloat (layout, ids::rangeUp, "Range Up", linearRange (0.0f, 12.0f), 6.0f, "dB");
    addFloat (layout, ids::rangeDown, "Range Down", linearRange (0.0f, 12.0f), 6.0f, "dB");
    // The default of 40 dB/s lies well above the centre of 10, in the upper part of the control's
    // travel.
    addFloat (layout, ids::speed, "Speed", centredRange (1.0f, 50.0f, 10.0f), 40.0f, "dB/s");
    addFloat (layout, ids::tolerance, "Tolerance", centredRange (0.0f, 3.0f, 1.0f), 0.0f, "dB");
    addFloat (layout, ids::idleThreshold, "Idle Threshold", linearRange (-80.0f, -20.0f), -50.0f, "dBFS");
    addFloat (layout, ids::idleReturn, "Idle Return", centredRange (0.0f, 10.0f, 3.0f), 0.0f, "s");
    addFloat (layout, ids::lookahead, "Lookahead", centredRange (0.0f, 100.0f, 20.0f), 100.0f, "ms");
    addFloat (layout, ids::detectorWindow, "Detector", centredRange (20.0f, 500.0f, 100.0f), 50.0f, "ms");
    addBool (layout, ids::kWeighting, "K-Weighting", true, 1);
    addFloat (layout, ids::musicSensitivity, "Music Sensitivity", linearRange (0.0f, 1.0f), 0.0f, "");
    addFloat (layout, ids::musicCalibration, "Music Calibration", centredRange (-40.0f, 0.0f, -18.0f), -18.0f, "dBFS");
    // Index 0 is the default, so a new instance starts in Ride.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ids::mode, 1 }, "Mode",
                                                              juce::StringArray { "Ride", "Read" }, 0));
    addFloat (layout, ids::ride, "Ride", linearRange (-12.0f, 12.0f), 0.0f, "dB");
    addFloat (layout, ids::bloom, "Bloom", linearRange (0.0f, 100.0f), 0.0f, "%");
    addFloat (layout, ids::grid, "Grid", linearRange (0.0f, 100.0f), 0.0f, "%");
    addFloat (layout, ids::outputTrim, "Output", linearRange (-12.0f, 12.0f), 0.0f, "dB");
    // Added in the second version of the layout: hosts see the version hint 2.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ids::ceiling, 2 }, "Ceiling",
                                                             centredRange (-12.0f, 0.0f, -3.0f), -1.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dBFS")));
    // Like Ceiling, Limiter carries version hint 2.
    addBool (layout, ids::limiter, "Limiter", true, 2);
    addBool (layout, ids::bypass, "Bypass", false, 1);

    return layout;
}

} // namespace vr
