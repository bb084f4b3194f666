// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>

using vr::test::plain;
using vr::test::preparedProcessor;
using vr::test::setPlain;

namespace
{
using Set = juce::AudioChannelSet;

// Puts main input and output at bus 0 and the sidechain, if given, at input bus 1; std::nullopt
// builds a layout with no second input bus, which is not the same as a disabled sidechain bus.
juce::AudioProcessor::BusesLayout layoutOf (Set in, Set out, std::optional<Set> sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);

    if (sidechain)
        layout.inputBuses.add (*sidechain);

    return layout;
}

// Fills the vocal channels with a tone and the sidechain channels with music, then processes.
void processTone (TolvaneProcessor& processor, juce::AudioBuffer<float>& buffer, const std::vector<float>& tone,
                  std::size_t& position, float musicLevel = 0.0f)
{
    const auto n = buffer.getNumSamples();

    // Channels 0 and 1 take the tone and any further channels (the sidechain in a 4-channel
    // buffer) the constant musicLevel; the index wraps with modulo, so a one-second tone loops
    // over any number of blocks.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
            buffer.setSample (ch, i, ch < 2 ? tone[(position + static_cast<std::size_t> (i)) % tone.size()] : musicLevel);

    // position carries the tone's phase, so the next call continues where this block ended.
    position += static_cast<std::size_t> (n);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// Reads everything ready through the two-region read of an AbstractFifo-style queue: when the
// ready span wraps past the end of the ring, prepareToRead returns a second region starting at the
// front.
std::vector<TolvaneProcessor::Observation> drainObservations (TolvaneProcessor& processor)
{
    auto& queue = processor.getObservationQueue();
    std::vector<TolvaneProcessor::Observation> out;
    const auto ready = queue.getNumReady();
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    queue.prepareToRead (ready, start1, size1, start2, size2);
    const auto& buffer = processor.getObservationBuffer();
    // The two regions are copied in order so observations keep their time order across the wrap.
    out.insert (out.end(), buffer.begin() + start1, buffer.begin() + start1 + size1);
    out.insert (out.end(), buffer.begin() + start2, buffer.begin() + start2 + size2);
    // Releasing the read slots lets the audio thread reuse them; an empty queue gives two
    // zero-size regions and an empty vector.
    queue.finishedRead (size1 + size2);
    return out;
}

// A 1 kHz tone whose K-weighted level is levelDb (the curve reads +0.69 dB at 1 kHz).
std::vector<float> kWeightedTone (float levelDb, double sampleRate = 48000.0)
{
    // 20·log10(A) = L − 0.691 + 3.0103: subtracting 0.691 dB cancels the weighting's gain at 1
    // kHz, and adding 3.0103 dB turns a sine's mean square (A²/2) into its peak. For L = −23 that
    // is −20.68 dB, a peak of about 0.0925. The tone lasts one second.
    const auto amplitude = std::pow (10.0, (levelDb - 0.691 + 3.0103) / 20.0);
    return vr::test::sine (1000.0, amplitude, sampleRate, static_cast<std::size_t> (sampleRate));
}
} // namespace

TEST (Processor, AcceptsMonoOrStereoVocalsWithAnyUsableSidechain)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    // The accepted layouts keep main input and output the same width, mono or stereo, with a mono,
    // stereo, disabled or absent sidechain. Mismatched widths, surround on either bus, and
    // disabled mains are rejected.
    const Case cases[] = {
        { "stereo with mono sidechain", layoutOf (Set::stereo(), Set::stereo(), Set::mono()), true },
        { "stereo with stereo sidechain", layoutOf (Set::stereo(), Set::stereo(), Set::stereo()), true },
        { "stereo with sidechain disabled", layoutOf (Set::stereo(), Set::stereo(), Set::disabled()), true },
        { "mono with stereo sidechain", layoutOf (Set::mono(), Set::mono(), Set::stereo()), true },
        { "mono without sidechain bus", layoutOf (Set::mono(), Set::mono(), std::nullopt), true },
        { "mono in, stereo out", layoutOf (Set::mono(), Set::stereo(), Set::stereo()), false },
        { "stereo in, mono out", layoutOf (Set::stereo(), Set::mono(), std::nullopt), false },
        { "5.1", layoutOf (Set::create5point1(), Set::create5point1(), std::nullopt), false },
        { "5.1 sidechain", layoutOf (Set::stereo(), Set::stereo(), Set::create5point1()), false },
        { "no main channels", layoutOf (Set::disabled(), Set::disabled(), std::nullopt), false },
    };

    TolvaneProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.name;
}

TEST (Processor, ReportsTheLatencyOfTheLookaheadAndTheLimiter)
{
    struct Case
    {
        double sampleRate;
        float lookaheadMs;
        int latency;
    };

    // Each latency is the lookahead in samples plus 2 ms for the limiter. At 48 kHz, 100 ms gives
    // 4800 + 96 = 4896 and 8 ms gives 384 + 96 = 480. At 44.1 kHz it is 4410 + 88 = 4498, and at
    // 96 kHz 9600 + 192 = 9792.
    const Case cases[] = { { 44100, 100, 4498 }, { 48000, 100, 4896 }, { 96000, 100, 9792 }, { 48000, 0, 96 }, { 48000, 8, 480 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.lookaheadMs) + " ms");
        TolvaneProcessor processor;
        setPlain (processor, vr::ids::lookahead, c.lookaheadMs);
        processor.setRateAndBufferSizeDetails (c.sampleRate, 256);
        // The lookahead is set before prepareToPlay, so the latency is computed from it at
        // preparation.
        processor.prepareToPlay (c.sampleRate, 256);
        EXPECT_EQ (processor.getLatencySamples(), c.latency);
    }

    // With a sample rate of 0, as before any preparation, the latency is 0 whatever the lookahead.
    EXPECT_EQ (TolvaneProcessor::latencySamplesFor (0.0, 100.0f), 0);
}

TEST (Processor, ALookaheadChangeReachesTheHostWithinOneTimerTick)
{
    auto processor = preparedProcessor();
    // The default lookahead of 100 ms at 48 kHz gives 4800 + 96.
    ASSERT_EQ (processor->getLatencySamples(), 4896);

    setPlain (*processor, vr::ids::lookahead, 20.0f);
    EXPECT_EQ (processor->getLatencySamples(), 4896); // never from the thread that changed it
    // runTimerStep does the timer's work at once, and only then does 20 ms reach the host as 960 +
    // 96 = 1056.
    processor->runTimerStep();
    EXPECT_EQ (processor->getLatencySamples(), 1056);

    processor->setCurrentProgram (11); // "Live Vocal": 8 ms
    processor->runTimerStep();
    // The program's 8 ms reaches the host by the same timer path as a direct edit: 384 + 96 = 480.
    EXPECT_EQ (processor->getLatencySamples(), 480);
}

TEST (Processor, LearnsTheTargetFromSixSecondsOfSinging)
{
    auto processor = preparedProcessor();
    juce::AudioBuffer<float> buffer (4, 512);
    const auto tone = kWeightedTone (-23.0f);
    std::size_t position = 0;

    // The request takes effect in the next processBlock, so one block later learning is under way
    // with some progress.
    processor->requestLearn();
    processTone (*processor, buffer, tone, position);
    EXPECT_TRUE (processor->isLearning());
    EXPECT_GT (processor->getLearnProgress(), 0.0f);

    // 6 s at 48 kHz is 9000 sub-blocks: 562.5 blocks of 512, plus the detector's rise.
    for (int block = 0; block < 600 && processor->isLearning(); ++block)
        processTone (*processor, buffer, tone, position);

    // Learning ends on the audio thread, but the count stays 0 until runTimerStep applies the
    // result to the target parameter.
    EXPECT_FALSE (processor->isLearning());
    EXPECT_EQ (processor->getLearnCount(), 0);
    processor->runTimerStep();

    EXPECT_EQ (processor->getLearnCount(), 1);
    // A tone measured at −23 must be learned as −23 within 0.2 dB, and the stored last target must
    // match the parameter exactly.
    EXPECT_NEAR (plain (*processor, vr::ids::target), -23.0f, 0.2f);
    EXPECT_EQ (processor->getLastLearnedTarget(), plain (*processor, vr::ids::target));
}

TEST (Processor, ALearnedLevelOutsideTheRangeIsClamped)
{
    TolvaneProcessor processor;
    // −45 lies below the target's −40 floor, so the parameter and the last learned target both
    // read −40, and the clamped write still counts as one learn.
    processor.applyLearnedTarget (-45.0f);

    EXPECT_FLOAT_EQ (plain (processor, vr::ids::target), -40.0f);
    EXPECT_FLOAT_EQ (processor.getLastLearnedTarget(), -40.0f);
    EXPECT_EQ (processor.getLearnCount(), 1);
}

TEST (Processor, TheLastOfCancelAndStartBeforeABlockWins)
{
    struct Case
    {
        const char* name;
        bool cancelThenStart;
        bool learningAfter;
    };

    // Both requests are made between the same two blocks; only the later one may decide whether
    // learning continues.
    const Case cases[] = { { "cancel, then start", true, true }, { "start, then cancel", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = preparedProcessor();
        juce::AudioBuffer<float> buffer (4, 512);
        const auto tone = kWeightedTone (-20.0f);
        std::size_t position = 0;

        processor->requestLearn();

        for (int block = 0; block < 100; ++block)
            processTone (*processor, buffer, tone, position);

        const auto progressBefore = processor->getLearnProgress();
        // 100 blocks of 512 must have moved progress past 0.1, so a restart near 0 can be told
        // apart from a learn that went on.
        ASSERT_GT (progressBefore, 0.1f);

        if (c.cancelThenStart)
        {
            processor->requestLearnCancel();
            processor->requestLearn();
        }
        else
        {
            processor->requestLearn();
            processor->requestLearnCancel();
        }

        processTone (*processor, buffer, tone, position);
        EXPECT_EQ (processor->isLearning(), c.learningAfter);

        if (c.learningAfter)
        {
            EXPECT_LT (processor->getLearnProgress(), 0.01f); // started over
        }

        // A cancelled learn never writes a target.
        for (int block = 0; block < 700; ++block)
            processTone (*processor, buffer, tone, position);

        // The 700 extra blocks (about 7.5 s at 48 kHz) outlast a 6 s learn. After the timer step,
        // the restarted learn has written exactly one target and the cancelled one none.
        processor->runTimerStep();
        EXPECT_EQ (processor->getLearnCount(), c.learningAfter ? 1 : 0);
    }
}

TEST (Processor, TheMusicMovesTheTargetOnlyWhileTheSidechainIsConnected)
{
    for (const bool connected : { true, false })
    {
        SCOPED_TRACE (connected ? "connected" : "disabled");
        TolvaneProcessor processor;
        // A disabled sidechain bus must still be accepted; only the buffer width below differs
        // between the cases.
        ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::stereo(), Set::stereo(), connected ? Set::stereo() : Set::disabled())));
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        // Sensitivity 1 moves the target dB for dB with the music, and kWeighting at 0 measures
        // the constant 0.5 sidechain as it stands: 20·log10(0.5) ≈ −6 dB.
        setPlain (processor, vr::ids::musicSensitivity, 1.0f);
        setPlain (processor, vr::ids::kWeighting, 0.0f);

        // Without a sidechain the buffer has two channels, so processTone writes no music at all.
        juce::AudioBuffer<float> buffer (connected ? 4 : 2, 512);
        const auto tone = kWeightedTone (-20.0f);
        std::size_t position = 0;

        for (int block = 0; block < 100; ++block)
            processTone (processor, buffer, tone, position, 0.5f); // music at -6 dB

        const auto observations = drainObservations (processor);
        ASSERT_FALSE (observations.empty());
        // Music at -6 dB, calibration -18, sensitivity 1: the target rises by 12 dB.
        EXPECT_NEAR (observations.back().targetDb, connected ? -6.0f : -18.0f, 0.05f);
    }
}

namespace
{
// The result of one run: channel 0 of every processed block, and every observation drained after
// each block, both in order.
struct Ride
{
    std::vector<float> left;
    std::vector<TolvaneProcessor::Observation> observations;
};

// A stereo vocal and a stereo sidechain run through a processor in blocks of one size; the host's
// bypass (LV2's enable port) when asked.
Ride rideWithSidechain (const std::vector<float>& vocal, const std::vector<float>& music, int blockSize,
                        std::function<void (TolvaneProcessor&)> configure, bool hostBypassed = false)
{
    TolvaneProcessor processor;
    EXPECT_TRUE (processor.setBusesLayout (layoutOf (Set::stereo(), Set::stereo(), Set::stereo())));
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    // configure runs after prepareToPlay, so its parameter settings are in place before the first
    // block.
    configure (processor);

    Ride ride;
    juce::AudioBuffer<float> buffer (4, blockSize);
    juce::MidiBuffer midi;

    for (std::size_t start = 0; start < vocal.size(); start += static_cast<std::size_t> (blockSize))
    {
        // The last block may be short: 48 000 samples in blocks of 333 leave 48 000 − 144·333 = 48
        // samples.
        const auto n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), vocal.size() - start));
        // avoidReallocating is true, so a shorter final block reuses the storage of the full-size
        // buffer.
        buffer.setSize (4, n, false, false, true);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 4; ++ch)
                buffer.setSample (ch, i, (ch < 2 ? vocal : music)[start + static_cast<std::size_t> (i)]);

        if (hostBypassed)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        ride.left.insert (ride.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        // Draining after every block keeps the queue from filling, so the observations cover the
        // whole run.
        const auto drained = drainObservations (processor);
        ride.observations.insert (ride.observations.end(), drained.begin(), drained.end());
    }

    return ride;
}
} // namespace

TEST (Processor, ASidechainOfDigitalSilenceCountsAsUnconnectedUntilItsFirstSound)
{
    // Hosts that cannot leave the sidechain unconnected (LV2 always has its ports) feed it zeros.
    const auto vocal = kWeightedTone (-20.0f);
    const std::size_t musicStart = 30011; // not on any block boundary
    std::vector<float> music (vocal.size(), 0.0f);
    std::fill (music.begin() + musicStart, music.end(), 0.5f); // -6 dB

    const auto withSensitivity = [] (float sensitivity) {
        return [sensitivity] (TolvaneProcessor& p) {
            setPlain (p, vr::ids::musicSensitivity, sensitivity);
            setPlain (p, vr::ids::kWeighting, 0.0f);
        };
    };

    // An all-zero sidechain from the start must ride exactly as with sensitivity 0, sample for
    // sample, so zeros alone count as no sidechain.
    const auto unused = rideWithSidechain (vocal, std::vector<float> (vocal.size(), 0.0f), 512, withSensitivity (0.5f));
    const auto ignored = rideWithSidechain (vocal, std::vector<float> (vocal.size(), 0.0f), 512, withSensitivity (0.0f));
    EXPECT_EQ (unused.left, ignored.left) << "silence from the start is no sidechain";

    const auto reference = rideWithSidechain (vocal, music, 4096, withSensitivity (0.5f));
    // Up to musicStart the run with music matches the no-music run exactly, so the silent stretch
    // left the target alone even with a stereo sidechain bus present.
    EXPECT_TRUE (std::equal (reference.left.begin(), reference.left.begin() + musicStart, ignored.left.begin()));
    // Once the music sounds, it moves the target: music at -6 dB, calibration -18, sensitivity 0.5.
    EXPECT_NEAR (reference.observations.back().targetDb, -12.0f, 0.05f);

    // Identical output in blocks of 1, 64, 333 and 4096 shows that the moment the music first
    // counts does not depend on where block boundaries fall.
    for (const auto blockSize : { 1, 64, 333 })
    {
        SCOPED_TRACE (blockSize);
        EXPECT_EQ (rideWithSidechain (vocal, music, blockSize, withSensitivity (0.5f)).left, reference.left);
    }
}

TEST (Processor, TheHostsOwnBypassIsTheSoftBypassOfTheParameter)
{
    const auto vocal = kWeightedTone (-30.0f);
    const std::vector<float> music (vocal.size(), 0.0f);
    const auto untouched = [] (TolvaneProcessor&) {};

    // The same vocal with a silent sidechain is run three ways: bypassed by the parameter,
    // bypassed by the host's call, and riding.
    const auto byParameter = rideWithSidechain (vocal, music, 512, [] (TolvaneProcessor& p) { setPlain (p, vr::ids::bypass, 1.0f); });
    const auto byHost = rideWithSidechain (vocal, music, 512, untouched, true);
    const auto riding = rideWithSidechain (vocal, music, 512, untouched);

    EXPECT_EQ (byHost.left, byParameter.left);
    // The riding run must differ, so the equality above is not met by a processor that leaves this
    // signal unchanged.
    EXPECT_NE (byHost.left, riding.left);

    // In time: the input, delayed by the reported latency.
    const auto latency = static_cast<std::size_t> (TolvaneProcessor::latencySamplesFor (48000.0, 100.0f));
    // Bypassed output is the input delayed by the reported latency of 4896 samples at 100 ms and
    // 48 kHz, so output sample 5896 equals input sample 1000.
    EXPECT_FLOAT_EQ (byHost.left[latency + 1000], vocal[1000]);
}

TEST (Processor, PreparedAgainAtAnotherRateItRidesAsAFreshProcessorWould)
{
    // Hosts prepare at their default rate first and again at the session's.
    for (const auto& [firstRate, rate] : { std::pair { 48000.0, 44100.0 }, std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 96000.0 } })
    {
        SCOPED_TRACE (rate);
        const auto vocal = vr::test::speechLike (7, rate, static_cast<std::size_t> (rate * 3.0));

        // Processes whole 1024-sample blocks only, with the vocal on both main channels and zeros
        // on the sidechain; given earlierRate, it first prepares at that rate as such a host
        // would.
        const auto ride = [&vocal, rate] (std::optional<double> earlierRate) {
            TolvaneProcessor processor;

            if (earlierRate)
            {
                processor.setRateAndBufferSizeDetails (*earlierRate, 1024);
                processor.prepareToPlay (*earlierRate, 1024);
            }

            processor.setRateAndBufferSizeDetails (rate, 1024);
            processor.prepareToPlay (rate, 1024);

            std::vector<float> out;
            juce::AudioBuffer<float> buffer (4, 1024);
            juce::MidiBuffer midi;

            for (std::size_t start = 0; start + 1024 <= vocal.size(); start += 1024)
            {
                buffer.clear();
                buffer.copyFrom (0, 0, vocal.data() + start, 1024);
                buffer.copyFrom (1, 0, vocal.data() + start, 1024);
                processor.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 1024);
            }

            return out;
        };

        // Bit-identical output shows the second prepareToPlay leaves nothing from the first rate
        // that changes the ride.
        EXPECT_EQ (ride (firstRate), ride (std::nullopt));
    }
}

TEST (Processor, TheObservationQueueKeepsAtMost4095UnreadEntries)
{
    auto processor = preparedProcessor();
    juce::AudioBuffer<float> buffer (4, 512);
    const auto tone = kWeightedTone (-20.0f);
    std::size_t position = 0;

    // 10 blocks of 512 give 5120 samples, and 5120 / 32 = 160 updates after the first one.
    for (int block = 0; block < 10; ++block)
        processTone (*processor, buffer, tone, position);

    // One update for the tone's first sample, which is 0, then one per 32 samples from its first sound.
    EXPECT_EQ (processor->getObservationQueue().getNumReady(), 1 + 160);

    for (int block = 0; block < 300; ++block)
        processTone (*processor, buffer, tone, position);

    // 310 blocks give 158 720 samples, about 4960 updates at one per 32, yet only 4095 are ready
    // to read.
    EXPECT_EQ (processor->getObservationQueue().getNumReady(), 4095);

    // Opening the editor empties the queue: its first meter event carries only new observations.
    TolvaneEditorSeams withoutWebView;
    // The editor is built without a web view, so a test can construct it.
    withoutWebView.createWebView = false;
    std::unique_ptr<juce::AudioProcessorEditor> editor (new TolvaneEditor (*processor, withoutWebView));
    EXPECT_EQ (processor->getObservationQueue().getNumReady(), 0);
}

TEST (Processor, AZeroLengthBlockOnlyClearsTheExtraOutputs)
{
    auto processor = preparedProcessor();
    juce::AudioBuffer<float> buffer (4, 0);
    juce::MidiBuffer midi;
    // A block of zero samples must queue no observation.
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getObservationQueue().getNumReady(), 0);
}

namespace
{
// Plays stereo audio (and a quieter copy on the sidechain) through the processor in blocks of 512,
// returning the main output.
std::vector<std::vector<float>> play (TolvaneProcessor& processor, const std::vector<float>& audio)
{
    std::vector<std::vector<float>> output (2);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;

    for (std::size_t start = 0; start < audio.size(); start += 512)
    {
        const auto n = static_cast<int> (std::min<std::size_t> (512, audio.size() - start));
        buffer.setSize (4, n, false, false, true);

        // The main channels carry the audio unchanged, and the sidechain a copy at 0.3, about
        // −10.5 dB.
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, audio[start + static_cast<std::size_t> (i)] * (ch < 2 ? 1.0f : 0.3f));

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            output[static_cast<std::size_t> (ch)].insert (output[static_cast<std::size_t> (ch)].end(), buffer.getReadPointer (ch),
                                                          buffer.getReadPointer (ch) + n);
    }

    return output;
}
} // namespace

TEST (Processor, ABounceIsTheSameWhateverWasPlayedBeforeIt)
{
    // What a host does between listening to one passage and bouncing: stop, or switch to offline
    // rendering, and process silence before the bounce's first sound (a DAW keeps processing
    // while stopped, and rolls from the session's start).
    struct Case
    {
        const char* name;
        bool stops;
        bool goesOffline;
    };

    const Case cases[] = {
        { "stopped, then started again", true, false },
        { "rendered offline without a stop", false, true },
        { "stopped, then rendered offline", true, true },
    };

    const auto listened = vr::test::speechLike (8, 48000.0, 48000 * 3);
    const auto bounced = vr::test::speechLike (9, 48000.0, 48000 * 3);
    const auto musicSensitivity = 0.5f;

    // Reference run: the bounced passage through a fresh processor whose transport plays from the
    // first block.
    auto fresh = preparedProcessor();
    vr::test::ManualPlayHead freshHead;
    freshHead.playing = true;
    fresh->setPlayHead (&freshHead);
    vr::test::setPlain (*fresh, vr::ids::musicSensitivity, musicSensitivity);
    const auto expected = play (*fresh, bounced);
    fresh->setPlayHead (nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = preparedProcessor();
        vr::test::ManualPlayHead playHead;
        processor->setPlayHead (&playHead);
        vr::test::setPlain (*processor, vr::ids::musicSensitivity, musicSensitivity);

        playHead.playing = true;
        // Playing another passage first leaves detector and gain state that the bounce must not
        // inherit.
        play (*processor, listened);

        // When stops is false, the transport keeps running through the silence that follows.
        playHead.playing = ! c.stops;

        if (c.goesOffline)
            processor->setNonRealtime (true);

        // Half a second of silence (24 000 samples) stands for what the host processes between
        // listening and bouncing.
        play (*processor, std::vector<float> (48000 / 2, 0.0f));
        playHead.playing = true;

        // Exact equality: after the stop or the switch to offline plus the silence, the ride must
        // start from the state a fresh processor starts in.
        EXPECT_EQ (play (*processor, bounced), expected);
        processor->setPlayHead (nullptr);
    }
}

TEST (Processor, PlayStartedInTheMiddleOfAPhraseStaysFiniteAndUnderTheCeiling)
{
    // The stream restarted while the transport stood: the gain sets out from 0 dB at the ride's
    // speed, with the phrase already loud.
    auto processor = preparedProcessor();
    vr::test::ManualPlayHead playHead;
    processor->setPlayHead (&playHead);
    // rangeUp at 12 widens the boost the ride may apply to the restarted stream.
    vr::test::setPlain (*processor, vr::ids::rangeUp, 12.0f);

    playHead.playing = true;
    play (*processor, vr::test::speechLike (10, 48000.0, 48000 * 2));
    playHead.playing = false;
    // 9600 samples, 200 ms at 48 kHz, pass while the transport is stopped.
    play (*processor, std::vector<float> (9600, 0.0f));
    playHead.playing = true;

    auto loud = vr::test::sine (220.0, 0.95, 48000.0, 48000 * 2);
    const auto output = play (*processor, loud);
    // The 0.95 sine peaks above 10^(−1/20) ≈ 0.891 before any gain, so every sample at or below
    // that level shows the ceiling holds from the first restarted block.
    const auto ceiling = std::pow (10.0f, -1.0f / 20.0f);

    for (const auto& channel : output)
        for (const auto x : channel)
        {
            ASSERT_TRUE (std::isfinite (x));
            ASSERT_LE (std::abs (x), ceiling + 1.0e-6f);
        }

    processor->setPlayHead (nullptr);
}

TEST (Processor, ProcessBlockNeverAllocatesNorLocksWhileEveryParameterMoves)
{
    auto processor = preparedProcessor (48000.0, 1024);
    vr::test::ManualPlayHead playHead;
    playHead.playing = true;
    processor->setPlayHead (&playHead);

    juce::AudioBuffer<float> buffer (4, 1024);
    const auto speech = vr::test::speechLike (4, 48000.0, 48000 * 4);
    // The fixed seed makes the automation and block lengths repeat from run to run.
    std::mt19937 random (77);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::size_t position = 0, allocations = 0, locks = 0;
    juce::MidiBuffer midi;

    // A learn under way adds its work to the blocks being measured.
    processor->requestLearn();

    for (int block = 0; block < 150; ++block)
    {
        // The host automates every parameter between blocks, the bypass and the mode included,
        // and stops and starts the transport, which restarts the stream.
        for (auto* parameter : processor->getParameters())
            parameter->setValueNotifyingHost (unit (random));

        // The transport stops for one block in seven (blocks 3, 10, 17, …), so stream restarts
        // happen during the run.
        playHead.playing = block % 7 != 3;

        // Block lengths run from 1 to 1024 and never exceed the prepared size.
        const auto n = 1 + static_cast<int> (random() % 1024);
        buffer.setSize (4, n, false, false, true);

        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, speech[(position + static_cast<std::size_t> (i)) % speech.size()] * (ch < 2 ? 1.0f : 0.3f));

        position += static_cast<std::size_t> (n);

        // The counters are created after the buffer is filled, so only the processBlock call is
        // measured.
        vr::test::AllocationCounter allocationCounter;
        vr::test::LockCounter lockCounter;
        processor->processBlock (buffer, midi);
        allocations += allocationCounter.count();
        locks += lockCounter.count();

        // Reading only every 20 blocks lets observations pile up between drains, as with a slow
        // reader.
        if (block % 20 == 0)
            drainObservations (*processor);
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    processor->setPlayHead (nullptr);
}
