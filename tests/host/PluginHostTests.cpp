// Loads the built VST3 and LV2 binaries through the framework's own hosting classes, as a host
// would, and checks what a host sees and hears.

#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
struct ExpectedParameter
{
    const char* name;
    const char* label;
    float min, max, defaultValue;
    bool numeric;
};

const ExpectedParameter expectedParameters[] = {
    { "Target", "dBFS", -40, 0, -18, true },          { "Range Up", "dB", 0, 12, 6, true },
    { "Range Down", "dB", 0, 12, 6, true },           { "Speed", "dB/s", 1, 50, 40, true },
    { "Tolerance", "dB", 0, 3, 0, true },             { "Idle Threshold", "dBFS", -80, -20, -50, true },
    { "Idle Return", "s", 0, 10, 0, true },           { "Lookahead", "ms", 0, 100, 100, true },
    { "Detector", "ms", 20, 500, 50, true },          { "K-Weighting", "", 0, 1, 1, false },
    { "Music Sensitivity", "", 0, 1, 0, true },       { "Music Calibration", "dBFS", -40, 0, -18, true },
    { "Mode", "", 0, 1, 0, false },                   { "Ride", "dB", -12, 12, 0, true },
    { "Bloom", "%", 0, 100, 0, true },                { "Grid", "%", 0, 100, 0, true },
    { "Output", "dB", -12, 12, 0, true },             { "Ceiling", "dBFS", -12, 0, -1, true },
    { "Limiter", "", 0, 1, 1, false },                { "Bypass", "", 0, 1, 0, false },
};

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    const char* path;
};

// The framework's LV2 host loads ~/.lv2 first, and lilv keeps the first bundle it meets for a URI:
// an installed copy would stand in for the build under test. An empty home keeps it out.
std::unique_ptr<juce::AudioPluginFormat> makeLv2FormatIgnoringInstalledCopies()
{
    static const juce::TemporaryFile emptyHome;
    emptyHome.getFile().createDirectory();
    setenv ("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
    return std::make_unique<juce::LV2PluginFormat>();
}

void PrintTo (const Format& format, std::ostream* os)
{
    *os << format.name;
}

class HostedPlugin : public testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        format = GetParam().create();
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format->findAllTypesForFile (descriptions, GetParam().path);

        if (descriptions.isEmpty())
            return {};

        juce::String error;
        auto instance = format->createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
};

// The host's view of a parameter's value in its own unit, through the plug-in's own text.
float plainValueOf (juce::AudioProcessorParameter& parameter, float normalised)
{
    return parameter.getText (normalised, 100).retainCharacters ("-0123456789.").getFloatValue();
}

void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}
} // namespace

// Units reach a VST3 host as labels; JUCE's LV2 hosting shows none.
bool matches (juce::AudioProcessorParameter& parameter, const ExpectedParameter& e, bool checkLabel)
{
    if (parameter.getName (100) != e.name || (checkLabel && parameter.getLabel() != e.label))
        return false;

    if (! e.numeric)
        return std::abs (parameter.getDefaultValue() - (e.defaultValue - e.min) / (e.max - e.min)) < 1.0e-6f;

    return std::abs (plainValueOf (parameter, 0.0f) - e.min) < 0.01f && std::abs (plainValueOf (parameter, 1.0f) - e.max) < 0.01f
           && std::abs (plainValueOf (parameter, parameter.getDefaultValue()) - e.defaultValue) < 0.01f;
}

TEST_P (HostedPlugin, ShowsTheTwentyParametersWithTheirNamesRangesAndDefaults)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tolvane");

    // Each format's wrapper adds one control of its own: VST3 a program parameter, LV2 the host's
    // switch for the plug-in's "enabled" port.
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), static_cast<int> (std::size (expectedParameters)) + 1);

    for (const auto& e : expectedParameters)
    {
        const auto isVst3 = std::string (GetParam().name) == "VST3";
        const auto found = std::any_of (parameters.begin(), parameters.end(), [&] (auto* p) { return matches (*p, e, isVst3); });
        EXPECT_TRUE (found) << e.name;
    }

    // VST3 keeps the creation order, which is the order the host lists them in.
    if (std::string (GetParam().name) == "VST3")
        for (int i = 0; i < static_cast<int> (std::size (expectedParameters)); ++i)
            EXPECT_EQ (parameters[i]->getName (100), expectedParameters[i].name);
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The last of equal names: LV2's own "enabled" switch comes before the plug-in's bypass.
    juce::AudioProcessorParameter* found = nullptr;

    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            found = parameter;

    return found;
}

TEST_P (HostedPlugin, ReportsItsLatencyAndRoundTripsItsState)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 512);
    buffer.clear();

    // LV2 reports its latency through an output port, read after a block has run.
    process (*plugin, buffer);
    EXPECT_EQ (plugin->getLatencySamples(), 4896);

    const std::pair<const char*, float> edits[] = { { "Target", 0.25f }, { "Bloom", 0.6f }, { "Limiter", 0.0f }, { "Mode", 1.0f } };

    for (const auto& [name, value] : edits)
        parameterNamed (*plugin, name)->setValueNotifyingHost (value);

    process (*plugin, buffer); // LV2 hands parameter changes over with the next block
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto other = load();
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (48000.0, 512);
    other->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    process (*other, buffer);

    for (const auto& [name, value] : edits)
        EXPECT_NEAR (parameterNamed (*other, name)->getValue(), value, 1.0e-4f) << name;

    plugin->releaseResources();
    other->releaseResources();
}

TEST_P (HostedPlugin, RaisesASteadyToneTenDecibelsUnderTheTarget)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    // A 1 kHz tone whose K-weighted level is -28 dB: 10 dB under the default target of -18.
    const auto amplitude = std::pow (10.0, (-28.0 - 0.691 + 3.0103) / 20.0);
    const auto tone = vr::test::sine (1000.0, amplitude, 48000.0, 48000 * 3);
    juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 512);
    std::vector<float> output;

    for (std::size_t start = 0; start + 512 <= tone.size(); start += 512)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, tone.data() + start, 512);

        process (*plugin, buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    // The default range allows 6 dB of boost: the tone comes out 6 dB louder, towards the target.
    const auto before = vr::test::rmsDb ({ tone.data() + tone.size() - 24000, 24000 });
    const auto after = vr::test::rmsDb ({ output.data() + output.size() - 24000, 24000 });
    EXPECT_NEAR (after - before, 6.0, 0.3);

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin,
                          testing::Values (Format { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, TOLVANE_VST3_BUNDLE },
                                           Format { "LV2", makeLv2FormatIgnoringInstalledCopies, TOLVANE_LV2_BUNDLE }),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });
