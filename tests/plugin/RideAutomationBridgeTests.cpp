// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterIds.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vr::test::plain;
using vr::test::setPlain;

namespace
{
// Records what the host would see of the `ride` parameter: gestures and written values.
struct HostView final : juce::AudioProcessorParameter::Listener
{
    // events holds "begin", "end" and "write" in the order the host would get them, and values
    // holds the normalised 0..1 value of each write.
    std::vector<std::string> events;
    std::vector<float> values;

    void parameterValueChanged (int, float newValue) override
    {
        events.emplace_back ("write");
        values.push_back (newValue);
    }

    void parameterGestureChanged (int, bool starting) override { events.emplace_back (starting ? "begin" : "end"); }

    // Counts the events of one kind, such as "begin".
    [[nodiscard]] int count (const std::string& kind) const { return static_cast<int> (std::count (events.begin(), events.end(), kind)); }
};

struct Session
{
    std::unique_ptr<TolvaneProcessor> processor = vr::test::preparedProcessor();
    vr::test::ManualPlayHead playHead;
    HostView host;
    juce::AudioBuffer<float> buffer { 4, 512 };
    std::vector<float> tone = vr::test::sine (700.0, 0.02, 48000.0, 48000); // far below the target: a boost
    std::size_t position = 0;

    Session()
    {
        processor->setPlayHead (&playHead);
        // Listening on the ride parameter itself records exactly what a host would see.
        processor->getValueTreeState().getParameter (vr::ids::ride)->addListener (&host);
    }

    ~Session()
    {
        processor->getValueTreeState().getParameter (vr::ids::ride)->removeListener (&host);
        processor->setPlayHead (nullptr);
    }

    // One audio block, then one tick of the bridge's timer.
    void blockAndTick()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, tone[(position + static_cast<std::size_t> (i)) % tone.size()]);

        position += 512;
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        // Calling tick directly stands in for the bridge's timer, so each block's ride value is
        // handed on right after the block.
        processor->getRideBridge()->tick();
    }
};
} // namespace

TEST (RideAutomationBridge, WritesTheRideInOneGesturePerStretchOfPlayback)
{
    Session session;

    for (int i = 0; i < 5; ++i)
        session.blockAndTick();

    EXPECT_TRUE (session.host.events.empty()); // stopped: nothing

    session.playHead.playing = true;

    for (int i = 0; i < 40; ++i)
        session.blockAndTick();

    session.playHead.playing = false;
    // The blocks after stopping give the bridge ticks in which to see the stop and close the
    // gesture.
    session.blockAndTick();
    session.blockAndTick();

    ASSERT_FALSE (session.host.events.empty());
    EXPECT_EQ (session.host.events.front(), "begin");
    EXPECT_EQ (session.host.events.back(), "end");
    // Forty blocks of playback produce many writes, but within a single begin and end pair.
    EXPECT_EQ (session.host.count ("begin"), 1);
    EXPECT_EQ (session.host.count ("end"), 1);
    EXPECT_FALSE (session.processor->getRideBridge()->isGestureOpen());

    // The boost climbs while playing, and the parameter carries it in dB.
    EXPECT_GT (plain (*session.processor, vr::ids::ride), 1.0f);
    // The written values are normalised, and the last is above the first as the boost climbs.
    EXPECT_LT (session.host.values.front(), session.host.values.back());
}

TEST (RideAutomationBridge, StaysSilentInReadModeOrBypassAndClosesTheGestureOnSwitching)
{
    for (const auto* id : { vr::ids::mode, vr::ids::bypass })
    {
        SCOPED_TRACE (id);
        Session session;
        session.playHead.playing = true;

        for (int i = 0; i < 5; ++i)
            session.blockAndTick();

        ASSERT_TRUE (session.processor->getRideBridge()->isGestureOpen());
        // Setting mode or bypass to 1 must close the open gesture on the next tick with a single
        // end event, and then write nothing more.
        setPlain (*session.processor, id, 1.0f);
        const auto eventsBefore = session.host.events.size();
        session.blockAndTick();

        EXPECT_FALSE (session.processor->getRideBridge()->isGestureOpen());
        ASSERT_EQ (session.host.events.size(), eventsBefore + 1);
        EXPECT_EQ (session.host.events.back(), "end");

        for (int i = 0; i < 5; ++i)
            session.blockAndTick();

        EXPECT_EQ (session.host.events.size(), eventsBefore + 1);
    }
}

TEST (RideAutomationBridge, LimitsTheWrittenGainToTheParameterRange)
{
    TolvaneProcessor processor;
    auto& ride = *processor.getValueTreeState().getParameter (vr::ids::ride);
    vr::RideAutomationBridge bridge (ride);
    // −13 dB is below the ride parameter's −12 dB floor, so one tick must write the clamped value.
    bridge.setRideValue (-13.0f);
    bridge.setWriting (true);
    bridge.tick();
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::ride), -12.0f);
}

TEST (RideAutomationBridge, DestroyingTheProcessorEndsAnOpenGestureOnce)
{
    HostView host;
    {
        auto processor = vr::test::preparedProcessor();
        auto* ride = processor->getValueTreeState().getParameter (vr::ids::ride);
        ride->addListener (&host);
        // setWriting and a single tick open a gesture without any audio block being processed.
        processor->getRideBridge()->setWriting (true);
        processor->getRideBridge()->tick();
        ASSERT_TRUE (processor->getRideBridge()->isGestureOpen());
        // The listener must outlive the gesture's end, which the destructor sends.
        processor.reset();
    }

    // The gesture opened once and was ended exactly once by the processor's destruction.
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
}
