// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FactoryPresets.h"
#include "ParameterIds.h"
#include "ParameterLayout.h"
#include "ParameterTable.h"
#include "ProcessorHarness.h"
#include "RiderEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace
{
// One row per parameter, in host order. versionHint is the value the host reads back from
// getVersionHint.
struct Expected
{
    const char* id;
    const char* name;
    float min, max, defaultValue;
    const char* label;
    int versionHint;
    float skew; // 0: not a float parameter
};

// Ids, names, ranges, defaults, labels and version hints in the order the host lists them.
const Expected expectedLayout[] = {
    { "target", "Target", -40, 0, -18, "dBFS", 1, 1.1594f },
    { "rangeUp", "Range Up", 0, 12, 6, "dB", 1, 1.0f },
    { "rangeDown", "Range Down", 0, 12, 6, "dB", 1, 1.0f },
    { "speed", "Speed", 1, 50, 40, "dB/s", 1, 0.40903395f },
    { "tolerance", "Tolerance", 0, 3, 0, "dB", 1, 0.6309f },
    { "idleThreshold", "Idle Threshold", -80, -20, -50, "dBFS", 1, 1.0f },
    { "idleReturn", "Idle Return", 0, 10, 0, "s", 1, 0.5757f },
    { "lookahead", "Lookahead", 0, 100, 100, "ms", 1, 0.4307f },
    { "detectorWindow", "Detector", 20, 500, 50, "ms", 1, 0.3869f },
    { "kWeighting", "K-Weighting", 0, 1, 1, "", 1, 0.0f },
    { "musicSensitivity", "Music Sensitivity", 0, 1, 0, "", 1, 1.0f },
    { "musicCalibration", "Music Calibration", -40, 0, -18, "dBFS", 1, 1.1594f },
    { "mode", "Mode", 0, 1, 0, "", 1, 0.0f },
    { "ride", "Ride", -12, 12, 0, "dB", 1, 1.0f },
    { "bloom", "Bloom", 0, 100, 0, "%", 1, 1.0f },
    { "grid", "Grid", 0, 100, 0, "%", 1, 1.0f },
    { "outputTrim", "Output", -12, 12, 0, "dB", 1, 1.0f },
    { "ceiling", "Ceiling", -12, 0, -1, "dBFS", 2, 2.4094f },
    { "limiter", "Limiter", 0, 1, 1, "", 2, 0.0f },
    { "bypass", "Bypass", 0, 1, 0, "", 1, 0.0f },
};
} // namespace

TEST (ParameterLayout, TheHostSeesTwentyParametersAsDesigned)
{
    TolvaneProcessor processor;
    const auto& parameters = processor.getParameters();
    // The count must equal the table's rows, so each added parameter needs a row here, in host
    // order.
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (expectedLayout)));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expectedLayout[i];
        SCOPED_TRACE (e.id);
        // Every parameter must be ranged; a failed cast ends this test.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), e.id);
        // vr::parameterTable must list the same ids at the same positions as the host does.
        EXPECT_EQ (vr::parameterTable[static_cast<std::size_t> (i)].id, std::string (e.id));
        // A length limit of 100 lets the full name through untruncated.
        EXPECT_EQ (parameter->getName (100), e.name);
        EXPECT_EQ (parameter->getLabel(), e.label);
        EXPECT_EQ (parameter->getVersionHint(), e.versionHint);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.min);
        EXPECT_FLOAT_EQ (range.end, e.max);
        // The default is stored normalised, so it is mapped back through the range before
        // comparing in plain units.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), e.defaultValue);

        // Rows with skew 0 skip this check. Float rows must match the skew to 1e-4 and have
        // interval 0, so their values are continuous.
        if (e.skew > 0.0f)
        {
            EXPECT_NEAR (range.skew, e.skew, 1.0e-4f);
            EXPECT_EQ (range.interval, 0.0f);
        }
    }
}

TEST (ParameterLayout, SkewsPutTheCentreInTheMiddle)
{
    TolvaneProcessor processor;
    // With a proportion of ((v - start) / (end - start))^skew, the halfway point lands on these
    // values. Speed, for example: (9 / 49)^0.409 = 0.5, so 0.5 maps back to 10 dB/s.
    const std::pair<const char*, float> centres[] = { { "target", -18 }, { "speed", 10 }, { "tolerance", 1 }, { "idleReturn", 3 }, { "lookahead", 20 }, { "detectorWindow", 100 }, { "ceiling", -3 }, { "musicCalibration", -18 } };

    for (const auto& [id, centre] : centres)
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.getValueTreeState().getParameter (id);
        EXPECT_NEAR (parameter->convertFrom0to1 (0.5f), centre, 1.0e-3f);
    }
}

TEST (ParameterLayout, ANewInstanceStartsOnTheStandardPresetUnchanged)
{
    TolvaneProcessor processor;
    const auto presets = vr::createFactoryPresets();
    // Only presets[1] is compared, and it must be the one named Standard.
    ASSERT_STREQ (presets[1].name, "Standard");

    for (const auto& [id, value] : presets[1].values)
    {
        SCOPED_TRACE (id);
        // Every value in the Standard preset must equal the plain value of a fresh processor.
        EXPECT_FLOAT_EQ (vr::test::plain (processor, id), value);
    }
}

TEST (ParameterLayout, ModeReadsOneInReadAndZeroInRide)
{
    TolvaneProcessor processor;
    auto* mode = processor.getValueTreeState().getParameter (vr::ids::mode);

    // setValueNotifyingHost takes a normalised value; over mode's 0 to 1 range that equals the
    // plain value.
    mode->setValueNotifyingHost (1.0f);
    EXPECT_EQ (vr::test::plain (processor, vr::ids::mode), 1.0f);
    EXPECT_EQ (mode->getValue(), 1.0f);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Read");

    mode->setValueNotifyingHost (0.0f);
    EXPECT_EQ (vr::test::plain (processor, vr::ids::mode), 0.0f);
    EXPECT_EQ (mode->getCurrentValueAsText(), "Ride");
}

TEST (ParameterLayout, TheEngineStartsFromThePluginsDefaults)
{
    // The engine's own default record is the one the processor would hand it fresh: a test or a
    // benchmark that rides with it rides as the plug-in does.
    auto processor = vr::test::preparedProcessor();
    // A default-constructed engine record is what the processor's values are compared against.
    const vr::dsp::RiderEngine::Parameters engine;

    for (const auto& spec : vr::parameterTable)
    {
        SCOPED_TRACE (spec.id);
        const auto value = processor->getValueTreeState().getRawParameterValue (spec.id)->load();

        // A row has either a float member pointer or a flag member pointer. Flags are compared as
        // booleans, with raw values of 0.5 and over counting as on.
        if (spec.number != nullptr)
            EXPECT_FLOAT_EQ (value, engine.*spec.number);
        else
            EXPECT_EQ (value >= 0.5f, engine.*spec.flag);
    }
}
