// SPDX-License-Identifier: AGPL-3.0-or-later
// Loads the built VST3 and LV2 binaries through the framework's own hosting classes, as a host
// would, and checks what a host sees and hears.

#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>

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
    { "Target", "dBFS", -40, 0, -18, true },
    { "Range Up", "dB", 0, 12, 6, true },
    { "Range Down", "dB", 0, 12, 6, true },
    { "Speed", "dB/s", 1, 50, 40, true },
    { "Tolerance", "dB", 0, 3, 0, true },
    { "Idle Threshold", "dBFS", -80, -20, -50, true },
    { "Idle Return", "s", 0, 10, 0, true },
    { "Lookahead", "ms", 0, 100, 100, true },
    { "Detector", "ms", 20, 500, 50, true },
    { "K-Weighting", "", 0, 1, 1, false },
    { "Music Sensitivity", "", 0, 1, 0, true },
    { "Music Calibration", "dBFS", -40, 0, -18, true },
    { "Mode", "", 0, 1, 0, false },
    { "Ride", "dB", -12, 12, 0, true },
    { "Bloom", "%", 0, 100, 0, true },
    { "Grid", "%", 0, 100, 0, true },
    { "Output", "dB", -12, 12, 0, true },
    { "Ceiling", "dBFS", -12, 0, -1, true },
    { "Limiter", "", 0, 1, 1, false },
    { "Bypass", "", 0, 1, 0, false },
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

// What real hosts do that no design document describes: odd and changing block sizes, every
// common rate, mono and stereo with and without the sidechain, automation of everything between
// blocks, preparation again and again, state restored mid-playback. Throughout, the output stays
// finite and under the ceiling (limiter on, not bypassed) and the latency is the one reported.
namespace
{
// A play head whose transport the test starts and stops; the position runs on while playing.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    bool playing = false;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (static_cast<double> (position) / 48000.0);
        info.setBpm (120.0);
        return info;
    }
};

// Plays a mono signal on both channels in blocks of 512; returns the left output.
std::vector<float> playThrough (juce::AudioPluginInstance& plugin, TestPlayHead& head, const std::vector<float>& signal)
{
    juce::AudioBuffer<float> buffer (plugin.getTotalNumInputChannels(), 512);
    std::vector<float> output;

    for (std::size_t start = 0; start + 512 <= signal.size(); start += 512)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + start, 512);

        process (plugin, buffer);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);

        if (head.playing)
            head.position += 512;
    }

    return output;
}
} // namespace

TEST_P (HostedPlugin, PlaysTheSameAfterAStopAsAFreshInstance)
{
    // Listened to, stopped (the host goes on processing silence), played again from the start:
    // what comes out is what a plug-in just loaded gives, as a bounce after listening must be.
    const auto listened = vr::test::speechLike (21, 48000.0, 48000 * 2);
    const auto played = vr::test::speechLike (22, 48000.0, 48000 * 2);
    const std::vector<float> silence (48000 / 2, 0.0f);

    auto fresh = load();
    auto used = load();
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (used, nullptr);
    TestPlayHead freshHead, usedHead;

    for (auto [plugin, head] : { std::pair { fresh.get(), &freshHead }, std::pair { used.get(), &usedHead } })
    {
        plugin->setPlayHead (head);
        plugin->prepareToPlay (48000.0, 512);
    }

    usedHead.playing = true;
    playThrough (*used, usedHead, listened);
    usedHead.playing = false;
    playThrough (*used, usedHead, silence);
    usedHead.position = 0;
    usedHead.playing = true;
    freshHead.playing = true;

    const auto expected = playThrough (*fresh, freshHead, played);
    const auto again = playThrough (*used, usedHead, played);
    ASSERT_EQ (again.size(), expected.size());

    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR (again[i], expected[i], 1.0e-6f) << "sample " << i;

    for (auto* plugin : { fresh.get(), used.get() })
    {
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }
}

TEST_P (HostedPlugin, SurvivesWhatHostsDo)
{
    struct Layout
    {
        juce::AudioChannelSet main, sidechain;
    };

    const Layout layouts[] = { { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
                               { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() },
                               { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
                               { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() } };
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const int fixedSizes[] = { 0, 1, 7, 32, 33, 511, 4096 };
    const auto ceiling = std::pow (10.0f, -3.0f / 20.0f);

    std::mt19937 random (2024);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_real_distribution<float> loud (-4.0f, 4.0f);
    int layoutsAccepted = 0;

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& layout : layouts)
    {
        juce::AudioProcessor::BusesLayout requested;
        requested.inputBuses.add (layout.main);
        requested.inputBuses.add (layout.sidechain);
        requested.outputBuses.add (layout.main);

        if (! plugin->setBusesLayout (requested))
            continue; // not every format offers every layout

        ++layoutsAccepted;

        for (const auto rate : rates)
        {
            SCOPED_TRACE (layout.main.getDescription() + " + " + layout.sidechain.getDescription() + " at " + juce::String (rate));

            for (int preparation = 0; preparation < 2; ++preparation)
            {
                plugin->prepareToPlay (rate, 4096);
                juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 4096);
                juce::MidiBuffer midi;

                for (int block = 0; block < 60; ++block)
                {
                    // Everything but the output stage moves between blocks.
                    for (auto* parameter : plugin->getParameters())
                    {
                        const auto name = parameter->getName (100);

                        if (name == "Ceiling")
                            parameter->setValueNotifyingHost (parameter->getValueForText ("-3"));
                        else if (name == "Limiter")
                            parameter->setValueNotifyingHost (1.0f);
                        else if (name == "Bypass" || name == "Program")
                            parameter->setValueNotifyingHost (0.0f);
                        else if (block % 3 == 0)
                            parameter->setValueNotifyingHost (unit (random));
                    }

                    if (block == 30)
                    {
                        juce::MemoryBlock state;
                        plugin->getStateInformation (state);
                        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                    }

                    const auto n = block < 7 ? fixedSizes[block] : 1 + static_cast<int> (random() % 4096);
                    buffer.setSize (plugin->getTotalNumInputChannels(), n, false, false, true);

                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample (ch, i, loud (random));

                    plugin->processBlock (buffer, midi);

                    // The limiter's own fade-in covers the first block of each preparation.
                    for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
                        for (int i = 0; i < n; ++i)
                        {
                            const auto x = buffer.getSample (ch, i);
                            ASSERT_TRUE (std::isfinite (x)) << "block " << block << " sample " << i;
                            ASSERT_LE (std::abs (x), ceiling * 1.00001f) << "block " << block << " sample " << i;
                        }
                }

                plugin->releaseResources();
            }
        }
    }

    // A VST3 host can ask for mono or stereo, with or without the sidechain; an LV2 bundle's ports
    // are fixed at stereo with a stereo sidechain.
    EXPECT_EQ (layoutsAccepted, std::string (GetParam().name) == "VST3" ? 4 : 1);
}

// A host opens and closes the plug-in's window whenever the user asks, while its audio thread goes
// on: the web editor starts and stops its web view process and its timer drains the meter queue.
TEST_P (HostedPlugin, WritesTheRideInsideAGestureOnTheHostsThread)
{
    // VST3 hosts take edits (begin, perform, end) on their own UI thread only. This host lends its
    // run loop with its context, from the start (Ardour lends it only while an editor is open; the
    // Ardour test covers the rest): the ride must be written on it, inside one gesture for the
    // stretch of playback, and never from another thread.
    if (std::string (GetParam().name) != "VST3")
        GTEST_SKIP() << "edits from the plug-in are a VST3 host's matter; LV2 hosts take them with the audio";

    auto plugin = load (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    TestPlayHead head;
    head.playing = true;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, 256);

    juce::AudioProcessorParameter* ride = nullptr;

    for (auto* parameter : plugin->getParameters())
        if (parameter->getName (100) == "Ride")
            ride = parameter;

    ASSERT_NE (ride, nullptr);

    struct EditWatch final : juce::AudioProcessorParameter::Listener
    {
        std::atomic<int> begins { 0 }, gesturesOffThread { 0 }, writesOnThread { 0 };

        static bool onMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }

        void parameterValueChanged (int, float) override { writesOnThread += onMessageThread() ? 1 : 0; }

        void parameterGestureChanged (int, bool starting) override
        {
            begins += starting ? 1 : 0;
            gesturesOffThread += onMessageThread() ? 0 : 1;
        }
    } watch;

    ride->addListener (&watch);
    std::atomic<bool> stop { false };

    // Phrases up to 12 dB apart: the ride moves all the time.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 256);
        juce::MidiBuffer midi;
        const auto speech = vr::test::speechLike (5, 48000.0, 48000 * 4);

        for (std::size_t block = 0; ! stop; ++block)
        {
            buffer.clear();
            const auto start = (block * 256) % (speech.size() - 256);

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, speech.data() + start, 256);

            plugin->processBlock (buffer, midi);
            head.position += 256;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    stop = true;
    audio.join();
    ride->removeListener (&watch);
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);

    EXPECT_EQ (watch.begins.load(), 1); // one stretch of playback
    EXPECT_EQ (watch.gesturesOffThread.load(), 0);
    EXPECT_GE (watch.writesOnThread.load(), 15); // about a hundred a second
}

TEST_P (HostedPlugin, OpensAndClosesItsEditorWhileAudioRuns)
{
    // The framework's LV2 host shows a JUCE-made LV2 editor with two copies of the framework in
    // one process, each with its own X connection, the plug-in's on a message thread of its own:
    // an X request fails (BadAtom) and Xlib's default handler ends the process. Real LV2 hosts
    // show the editor through suil.
    if (std::string (GetParam().name) == "LV2")
        GTEST_SKIP() << "JUCE's LV2 host and a JUCE LV2 editor cannot share a process's X connection";

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    const auto ceiling = std::pow (10.0f, -1.0f / 20.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, badSamples { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (plugin->getTotalNumInputChannels(), 256);
        const auto tone = vr::test::sine (220.0, 2.0, 48000.0, 256 * 64);
        juce::MidiBuffer midi;

        for (int block = 0; ! stop; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.copyFrom (ch, 0, tone.data() + (block % 64) * 256, 256);

            plugin->processBlock (buffer, midi);

            for (int ch = 0; ch < plugin->getTotalNumOutputChannels(); ++ch)
                for (int i = 0; i < 256; ++i)
                    if (const auto x = buffer.getSample (ch, i); ! std::isfinite (x) || std::abs (x) > ceiling * 1.00001f)
                        ++badSamples;

            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int opening = 0; opening < 3; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 960);
        EXPECT_EQ (editor->getHeight(), 600);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    stop = true;
    audio.join();
    plugin->releaseResources();

    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (badSamples.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin,
                          testing::Values (Format { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, TOLVANE_VST3_BUNDLE },
                                           Format { "LV2", makeLv2FormatIgnoringInstalledCopies, TOLVANE_LV2_BUNDLE }),
                          [] (const testing::TestParamInfo<Format>& info) { return std::string (info.param.name); });
