// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AllocationCounter.h"
#include "RiderEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using vr::dsp::RiderEngine;

namespace
{
using Channels = std::vector<std::vector<float>>;
using Observations = std::vector<RiderEngine::Observation>;

constexpr double rate = 48000.0;

struct Run
{
    Channels output;
    Observations observations;
};

// The right channel is the left scaled by 0.7 (about -3.1 dB), so the left channel is always the
// louder one.
Channels stereoSpeech (std::size_t n, std::uint32_t seed = 11)
{
    auto left = vr::test::speechLike (seed, rate, n);
    auto right = left;

    for (auto& x : right)
        x *= 0.7f;

    return { left, right };
}

// Runs the engine over the whole signal in blocks of blockSize (0: one block), setting the
// parameters before every block as the processor does.
Run runEngine (Channels signal, const RiderEngine::Parameters& parameters, std::size_t blockSize,
               const Channels& sidechain = {}, std::size_t maxBlockSize = 0, const Channels& otherVoices = {})
{
    // All channels are taken to be as long as the first.
    const auto length = signal.front().size();
    const auto block = blockSize == 0 ? length : blockSize;

    RiderEngine engine;
    engine.setParameters (parameters);
    // Parameters are set before prepare as well as before each block. Without an explicit
    // maxBlockSize the engine is prepared for exactly the block size used, so a blockSize of 0
    // prepares it for the whole signal.
    engine.prepare (rate, maxBlockSize == 0 ? block : maxBlockSize, signal.size());

    Run run;
    std::vector<float*> mainPointers (signal.size());
    // When there is no sidechain the vector stays empty, and process still receives it as a span
    // of no channels.
    std::vector<const float*> sidePointers (sidechain.size());
    std::vector<const float*> otherPointers (otherVoices.size());

    for (std::size_t start = 0; start < length; start += block)
    {
        const auto n = std::min (block, length - start);

        for (std::size_t ch = 0; ch < signal.size(); ++ch)
            mainPointers[ch] = signal[ch].data() + start;

        for (std::size_t ch = 0; ch < sidechain.size(); ++ch)
            sidePointers[ch] = sidechain[ch].data() + start;

        for (std::size_t ch = 0; ch < otherVoices.size(); ++ch)
            otherPointers[ch] = otherVoices[ch].data() + start;

        engine.setParameters (parameters);

        // The overload that takes other voices is used only when some are given, so runs without
        // other voices never go through it.
        if (otherVoices.empty())
            engine.process (mainPointers, sidePointers, n);
        else
            engine.process (mainPointers, sidePointers, otherPointers, n);

        // Copied out after every call, because each call replaces what the engine reports; the
        // empty-call test shows the count dropping to 0.
        const auto observed = engine.getObservations();
        run.observations.insert (run.observations.end(), observed.begin(), observed.end());
    }

    run.output = std::move (signal);
    return run;
}

// memcmp compares bit patterns, so unlike == it tells -0 from +0, and a NaN compares equal only to
// the identical NaN.
bool sameBits (const Channels& a, const Channels& b)
{
    if (a.size() != b.size())
        return false;

    for (std::size_t ch = 0; ch < a.size(); ++ch)
        if (a[ch].size() != b[ch].size() || std::memcmp (a[ch].data(), b[ch].data(), a[ch].size() * sizeof (float)) != 0)
            return false;

    return true;
}

bool sameBits (const RiderEngine::Observation& a, const RiderEngine::Observation& b)
{
    // Packing the five floats into arrays leaves no padding between them, so memcmp sees only the
    // values. The bool is compared on its own.
    const std::array x { a.inputDb, a.gainDb, a.targetDb, a.outputPeakDb, a.reductionDb };
    const std::array y { b.inputDb, b.gainDb, b.targetDb, b.outputPeakDb, b.reductionDb };
    return std::memcmp (x.data(), y.data(), sizeof (x)) == 0 && a.heldForOtherVoice == b.heldForOtherVoice;
}

// Field by field: the record's padding holds nothing.
bool sameBits (const Observations& a, const Observations& b)
{
    // The sizes are checked first, because the three-iterator std::equal reads b for as long as a
    // runs.
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y) { return sameBits (x, y); });
}

// Skips the first from samples of every channel. It returns 0 for silent or empty input.
double peakOf (const Channels& channels, std::size_t from = 0)
{
    double peak = 0.0;

    for (const auto& channel : channels)
        for (std::size_t i = from; i < channel.size(); ++i)
            peak = std::max (peak, static_cast<double> (std::abs (channel[i])));

    return peak;
}

struct NamedSettings
{
    const char* name;
    RiderEngine::Parameters parameters;
    // Whether the runs for this entry feed musicFor as the sidechain.
    bool withMusic;
};

std::vector<NamedSettings> settingsTable()
{
    RiderEngine::Parameters defaults;

    auto tone = defaults;
    tone.bloomPercent = 60.0f;
    tone.gridPercent = 100.0f;
    tone.outputTrimDb = 3.0f;

    auto music = defaults;
    music.sidechainEnabled = true;
    music.musicSensitivity = 0.5f;
    music.idleReturnSeconds = 2.0f;

    auto plain = defaults;
    plain.kWeighting = false;
    plain.lookaheadMs = 7.0f;
    plain.ceilingDb = -6.0f;
    plain.rangeUpDb = 12.0f;

    auto read = defaults;
    read.readMode = true;
    read.rideDb = 4.0f;

    // Copies the tone settings, so bypass is tested with bloom, grid and trim all set.
    auto bypass = tone;
    bypass.bypass = true;

    return { { "defaults", defaults, false }, { "tone stages", tone, false }, { "music-aware", music, true }, { "no K-weighting", plain, false }, { "read mode", read, false }, { "bypass", bypass, false } };
}

Channels musicFor (std::size_t n)
{
    // Two channels from different seeds and different second arguments, so they are not the same
    // signal.
    auto music = vr::test::noise (99, 0.3f, n);
    return { music, vr::test::noise (98, 0.2f, n) };
}
} // namespace

TEST (RiderEngine, OutputAndObservationsDoNotDependOnBlockSize)
{
    const auto input = stereoSpeech (static_cast<std::size_t> (rate * 1.5));

    for (const auto& settings : settingsTable())
    {
        SCOPED_TRACE (settings.name);
        const auto music = settings.withMusic ? musicFor (input.front().size()) : Channels {};
        // The reference is a single call over all 72000 samples, with the engine prepared for that
        // length.
        const auto reference = runEngine (input, settings.parameters, 0, music);

        // 31, 32 and 33 sit around the 32-sample update period, 1 makes every sample a call of its
        // own, and 1000 is not a multiple of 32.
        for (const std::size_t blockSize : { 1u, 31u, 32u, 33u, 1000u })
        {
            SCOPED_TRACE ("block size " + std::to_string (blockSize));
            // Prepared for the block size in use, so a smaller prepared block can be compared
            // against the single-call reference.
            const auto run = runEngine (input, settings.parameters, blockSize, music, blockSize);

            EXPECT_TRUE (sameBits (run.output, reference.output));
            EXPECT_TRUE (sameBits (run.observations, reference.observations));

            // A WAV is written only when the output differs.
            if (! sameBits (run.output, reference.output))
                vr::test::writeWavForInspection (std::string ("engine-blocks-") + std::to_string (blockSize), run.output, rate);
        }
    }
}

TEST (RiderEngine, DigitalSilenceBeforeTheFirstSoundDoesNotShiftTheStream)
{
    // Hosts pre-roll the reported latency before an export and run the plug-in while stopped; the
    // sound that follows must come out as a render that starts at it has it, at every rate, since
    // the latency is rarely a multiple of the 32-sample update period (4498 samples at 44.1 kHz).
    const auto input = stereoSpeech (static_cast<std::size_t> (rate * 1.5));
    const auto length = input.front().size();

    // Inserts the given number of zero samples at the start of every channel.
    const auto padded = [] (const Channels& channels, std::size_t zeros) {
        auto out = channels;

        for (auto& channel : out)
            channel.insert (channel.begin(), zeros, 0.0f);

        return out;
    };

    for (const auto& settings : settingsTable())
    {
        SCOPED_TRACE (settings.name);
        const auto music = settings.withMusic ? musicFor (length) : Channels {};
        const auto reference = runEngine (input, settings.parameters, 512, music, 512);

        // 1, 18, 31 and 33 leave the sound off the 32-sample grid, and 4498 is the latency at 44.1
        // kHz with the default lookahead.
        for (const std::size_t zeros : { 1u, 18u, 31u, 33u, 4498u })
        {
            SCOPED_TRACE ("zeros " + std::to_string (zeros));
            auto silentStart = padded (input, zeros);
            // A NaN inside the silent start of channel 0 must count as silence too; with one
            // leading zero it lands on sample 0 (1 / 2 = 0).
            silentStart.front()[zeros / 2] = std::numeric_limits<float>::quiet_NaN();
            const auto run = runEngine (silentStart, settings.parameters, 512,
                                        settings.withMusic ? padded (music, zeros) : Channels {}, 512);

            Channels afterSilence;
            for (const auto& channel : run.output)
                afterSilence.emplace_back (channel.begin() + static_cast<std::ptrdiff_t> (zeros), channel.end());

            EXPECT_TRUE (sameBits (afterSilence, reference.output));
            // The padded stretch of channel 0 must come out as digital silence.
            EXPECT_EQ (peakOf (Channels { { run.output.front().begin(), run.output.front().begin() + static_cast<std::ptrdiff_t> (zeros) } }), 0.0);
        }
    }
}

TEST (RiderEngine, ResetReturnsToThePreparedState)
{
    const auto input = stereoSpeech (24000);
    RiderEngine::Parameters parameters;
    // Nonzero bloom and grid put state into the tone stages as well, so reset has to clear it.
    parameters.bloomPercent = 40.0f;
    parameters.gridPercent = 40.0f;

    RiderEngine engine;
    engine.prepare (rate, 512, 2);
    engine.setParameters (parameters);

    // Each pass works on a fresh copy of the input, in calls of 512 samples; 24000 samples end
    // with a call of 448.
    const auto processOnce = [&engine, &input] {
        auto signal = input;
        std::vector<float*> pointers { signal[0].data(), signal[1].data() };

        for (std::size_t start = 0; start < signal[0].size(); start += 512)
        {
            pointers = { signal[0].data() + start, signal[1].data() + start };
            engine.process (pointers, std::min<std::size_t> (512, signal[0].size() - start));
        }

        return signal;
    };

    const auto first = processOnce();
    engine.reset();
    const auto second = processOnce();

    // Bit-for-bit equality: reset must leave no trace of the first pass.
    EXPECT_TRUE (sameBits (first, second));
}

TEST (RiderEngine, RecordsOneObservationPerUpdateAndDropsTheOverflow)
{
    struct Case
    {
        std::size_t preparedBlock, callLength, expected;
    };

    // A fresh engine updates at the first sample of the call, then every 32 samples; a call longer
    // than the prepared block keeps the first maxBlockSize / 32 + 2.
    const Case cases[] = { { 512, 0, 0 }, { 512, 1, 1 }, { 512, 32, 1 }, { 512, 33, 2 }, { 512, 512, 16 }, { 64, 512, 4 }, { 1, 100, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("prepared " + std::to_string (c.preparedBlock) + ", call " + std::to_string (c.callLength));
        RiderEngine engine;
        engine.prepare (rate, c.preparedBlock, 1);

        // At least one sample, so data() points into storage even for the empty call.
        std::vector<float> audio (std::max<std::size_t> (c.callLength, 1), 0.1f);
        std::vector<float*> pointers { audio.data() };
        engine.process (pointers, c.callLength);
        EXPECT_EQ (engine.getObservationCount(), c.expected);
    }
}

TEST (RiderEngine, CallsSplitAnywhereRecordEveryUpdateInside)
{
    RiderEngine engine;
    // Prepared for 100 and no call is longer, so the overflow cap never applies here.
    engine.prepare (rate, 100, 1);
    std::vector<float> audio (100, 0.1f);
    std::vector<float*> pointers { audio.data() };
    std::size_t total = 0;

    for (const std::size_t n : { 10u, 30u, 100u, 1u, 64u, 95u })
    {
        engine.process (pointers, n);
        total += engine.getObservationCount();
        // Depending on where the 32-sample grid falls within a call, n samples contain floor(n /
        // 32) or ceil(n / 32) updates.
        EXPECT_LE (engine.getObservationCount(), (n + 31) / 32);
        EXPECT_GE (engine.getObservationCount(), n / 32);
    }

    // The calls total 300 samples with updates at 0, 32, ..., 288, which is 10 = (300 + 31) / 32.
    // The grid carries on across calls of any length.
    EXPECT_EQ (total, (10u + 30 + 100 + 1 + 64 + 95 + 31) / 32);
}

TEST (RiderEngine, AnEmptyCallOnlyClearsTheObservations)
{
    const auto input = stereoSpeech (4096);
    const RiderEngine::Parameters parameters;
    const auto reference = runEngine (input, parameters, 1024);

    RiderEngine engine;
    engine.prepare (rate, 1024, 2);
    auto signal = input;
    Observations observed;

    for (std::size_t start = 0; start < 4096; start += 1024)
    {
        std::vector<float*> pointers { signal[0].data() + start, signal[1].data() + start };
        engine.setParameters (parameters);
        engine.process (pointers, 1024);
        const auto o = engine.getObservations();
        observed.insert (observed.end(), o.begin(), o.end());

        // An empty call on the same pointers must neither advance nor change the stream, which the
        // comparison with the reference below checks.
        engine.process (pointers, 0);
        EXPECT_EQ (engine.getObservationCount(), 0u);
    }

    EXPECT_TRUE (sameBits (signal, reference.output));
    EXPECT_TRUE (sameBits (observed, reference.observations));
}

TEST (RiderEngine, SilenceAfterResetReportsTheFloor)
{
    RiderEngine::Parameters parameters;
    parameters.targetDb = -21.0f;
    // 9600 samples in calls of 480 give 20 calls and 9600 / 32 = 300 updates.
    const auto run = runEngine ({ std::vector<float> (9600, 0.0f), std::vector<float> (9600, 0.0f) }, parameters, 480);

    ASSERT_EQ (run.observations.size(), 300u);

    for (const auto& o : run.observations)
    {
        // With no signal, input and output peak both report the -120 dB floor, and the gain stays
        // at 0 dB.
        EXPECT_EQ (o.inputDb, -120.0f);
        EXPECT_EQ (o.gainDb, 0.0f);
        EXPECT_EQ (o.targetDb, -21.0f);
        EXPECT_EQ (o.outputPeakDb, -120.0f);
        EXPECT_EQ (o.reductionDb, 0.0f);
    }

    EXPECT_EQ (peakOf (run.output), 0.0);
}

TEST (RiderEngine, NoOutputSampleExceedsTheCeiling)
{
    struct Case
    {
        float ceilingDb, trimDb, bloomPercent, gridPercent;
    };

    // Among the cases, a trim raises the level into the ceiling, and both tone stages run at 100
    // percent with a 12 dB trim.
    const Case cases[] = { { -1.0f, 0.0f, 0.0f, 0.0f }, { -6.0f, 6.0f, 0.0f, 0.0f }, { 0.0f, 12.0f, 100.0f, 100.0f }, { -0.1f, -3.0f, 50.0f, 0.0f } };

    // Loud, dense material far above full scale, with bursts.
    auto loud = vr::test::noise (5, 3.0f, 48000);
    const auto bursts = vr::test::sine (230.0, 8.0, rate, 48000);

    // The bursts are added in every other 4000-sample stretch: samples 4000 to 7999, 12000 to
    // 15999, and so on.
    for (std::size_t i = 0; i < loud.size(); ++i)
        if ((i / 4000) % 2 == 1)
            loud[i] += bursts[i];

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ceiling " + std::to_string (c.ceilingDb) + " trim " + std::to_string (c.trimDb));
        RiderEngine::Parameters parameters;
        parameters.ceilingDb = c.ceilingDb;
        parameters.outputTrimDb = c.trimDb;
        parameters.bloomPercent = c.bloomPercent;
        parameters.gridPercent = c.gridPercent;
        parameters.rangeUpDb = 12.0f;

        const auto run = runEngine ({ loud, vr::test::noise (6, 2.0f, loud.size()) }, parameters, 512);
        // The ceiling as a linear peak: -1 dB gives about 0.891. The check below allows a relative
        // 1e-6 above it.
        const auto ceiling = std::pow (10.0, c.ceilingDb / 20.0);

        EXPECT_LE (peakOf (run.output), ceiling * (1.0 + 1.0e-6));
    }
}

TEST (RiderEngine, LatencyIsTheLookaheadPlusTheLimiter)
{
    struct Case
    {
        double sampleRate;
        float lookaheadMs;
        std::int64_t latency;
    };

    // The limiter adds about 2 ms on top of the lookahead: 88 samples at 44.1 kHz (4410 + 88), 96
    // at 48 kHz and 192 at 96 kHz. A 250 ms request gives the same 4896 as 100 ms, so the
    // lookahead is capped at 100 ms.
    const Case cases[] = { { 44100.0, 100.0f, 4498 }, { 48000.0, 100.0f, 4896 }, { 96000.0, 100.0f, 9792 }, { 48000.0, 0.0f, 96 }, { 48000.0, 20.0f, 1056 }, { 48000.0, 250.0f, 4896 }, { 22050.0, 10.0f, 265 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.sampleRate) + " lookahead " + std::to_string (c.lookaheadMs));
        EXPECT_EQ (RiderEngine::latencySamplesFor (c.sampleRate, c.lookaheadMs), c.latency);

        // An impulse comes out exactly that late, whether or not the limiter is on.
        for (const bool limiterOn : { true, false })
        {
            RiderEngine::Parameters parameters;
            parameters.lookaheadMs = c.lookaheadMs;
            parameters.limiterEnabled = limiterOn;
            parameters.rangeUpDb = 0.0f; // keep the gain at 0 dB
            parameters.rangeDownDb = 0.0f;

            RiderEngine engine;
            engine.setParameters (parameters);
            engine.prepare (c.sampleRate, 256, 1);

            // 512 samples past the latency, so the delayed impulse falls inside the buffer.
            std::vector<float> audio (static_cast<std::size_t> (c.latency) + 512, 0.0f);
            audio[0] = 0.5f;

            for (std::size_t start = 0; start < audio.size(); start += 256)
            {
                std::vector<float*> pointers { audio.data() + start };
                engine.process (pointers, std::min<std::size_t> (256, audio.size() - start));
            }

            const auto peak = std::max_element (audio.begin(), audio.end(),
                                                [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (peak - audio.begin(), c.latency);
            // The impulse comes out at its own height: with both ranges at 0 nothing rides it, and
            // 0.5 stays under the default ceiling.
            EXPECT_FLOAT_EQ (*peak, 0.5f);
        }
    }
}

TEST (RiderEngine, BypassSettlesToTheInputDelayedByTheLatency)
{
    // 4 s is 192000 samples, so 400 calls of 480.
    const auto n = static_cast<std::size_t> (rate * 4);
    auto input = stereoSpeech (n, 21);

    for (auto& channel : input)
        for (auto& x : channel)
            x *= 6.0f; // loud enough that the limiter was reducing before the bypass

    RiderEngine::Parameters riding;
    riding.ceilingDb = -20.0f; // the limiter is working when the bypass comes
    riding.bloomPercent = 80.0f;
    riding.gridPercent = 80.0f;
    riding.outputTrimDb = 4.0f;
    auto bypassed = riding;
    bypassed.bypass = true;

    RiderEngine engine;
    engine.prepare (rate, 480, 2);
    auto signal = input;
    Observations observed;

    for (std::size_t start = 0; start < n; start += 480)
    {
        // Rides for the first quarter, 100 calls or 48000 samples, and then stays bypassed.
        engine.setParameters (start < n / 4 ? riding : bypassed);
        std::vector<float*> pointers { signal[0].data() + start, signal[1].data() + start };
        engine.process (pointers, 480);
        const auto o = engine.getObservations();
        observed.insert (observed.end(), o.begin(), o.end());
    }

    // The gain returns to 0 dB no faster than the smoother's cut or boost rate allows.
    const auto updatesBeforeBypass = n / 4 / 32;
    // At most 2 * 40 * 32 / 48000, about 0.053 dB, per 32-sample update, plus a little float
    // slack.
    const auto maxStepDb = 2.0f * 40.0f * 32.0f / 48000.0f + 1.0e-5f;

    for (auto i = updatesBeforeBypass + 1; i < observed.size(); ++i)
        EXPECT_LE (std::abs (observed[i].gainDb - observed[i - 1].gainDb), maxStepDb) << "update " << i;

    // Reductions are negative, so the smallest is the deepest. Below -1 dB shows the limiter was
    // really working before the bypass.
    const auto deepestBeforeBypass = std::min_element (observed.begin(), observed.begin() + static_cast<std::ptrdiff_t> (updatesBeforeBypass),
                                                       [] (const auto& a, const auto& b) { return a.reductionDb < b.reductionDb; });
    EXPECT_LT (deepestBeforeBypass->reductionDb, -1.0f);
    EXPECT_NEAR (observed.back().reductionDb, 0.0f, 1.0e-4f);
    EXPECT_NEAR (observed.back().gainDb, 0.0f, 1.0e-4f);

    // Over the last second the output is the input, one latency late.
    const auto latency = static_cast<std::size_t> (RiderEngine::latencySamplesFor (rate, riding.lookaheadMs));

    for (std::size_t ch = 0; ch < 2; ++ch)
        for (auto i = n - 48000; i < n; ++i)
            ASSERT_NEAR (signal[ch][i], input[ch][i - latency], 1.0e-6f * (1.0f + std::abs (input[ch][i - latency])))
                << "channel " << ch << " sample " << i;
}

TEST (RiderEngine, RidesASteadyToneOntoTheTarget)
{
    struct Case
    {
        float toneDb, expectedGainDb;
    };

    // Without K-weighting the level of a sine is its RMS; the gain settles within the tolerance of
    // target - level, limited to the ranges.
    const Case cases[] = { { -28.0f, 10.0f }, { -12.0f, -6.0f }, { -40.0f, 12.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("tone at " + std::to_string (c.toneDb) + " dB");
        RiderEngine::Parameters parameters;
        parameters.kWeighting = false;
        parameters.rangeUpDb = 12.0f;
        parameters.rangeDownDb = 6.0f;
        parameters.idleThresholdDb = -60.0f;

        // A sine's RMS lies 3.0103 dB below its peak, so this is the peak amplitude that gives the
        // wanted RMS. For -28 dB that is 10^(-24.99 / 20), about 0.056.
        const auto amplitude = std::pow (10.0, (c.toneDb + 3.0103) / 20.0);
        const auto tone = vr::test::sine (440.0, amplitude, rate, static_cast<std::size_t> (rate * 3));
        const auto run = runEngine ({ tone }, parameters, 512);

        EXPECT_NEAR (run.observations.back().gainDb, c.expectedGainDb, 1.01f);

        const auto& out = run.output.front();
        // The RMS of the last 24000 samples, the final half second, once the gain has settled.
        const auto settled = vr::test::rmsDb ({ out.data() + out.size() - 24000, 24000 });
        EXPECT_NEAR (settled, c.toneDb + c.expectedGainDb, 1.1);
    }
}

TEST (RiderEngine, TheLouderChannelRidesAndBothGetTheSameGain)
{
    const auto n = static_cast<std::size_t> (rate * 2);
    const auto speech = vr::test::speechLike (3, rate, n);
    RiderEngine::Parameters parameters;
    parameters.ceilingDb = -12.0f; // make the limiter work too

    // With linked channels the gain follows the louder one, so a silent right channel must leave
    // the left exactly as a mono run leaves it.
    const auto withSilentRight = runEngine ({ speech, std::vector<float> (n, 0.0f) }, parameters, 256);
    const auto monoRun = runEngine ({ speech }, parameters, 256);

    EXPECT_TRUE (sameBits (Channels { withSilentRight.output[0] }, monoRun.output));
    EXPECT_TRUE (sameBits (withSilentRight.observations, monoRun.observations));
    EXPECT_EQ (peakOf (Channels { withSilentRight.output[1] }), 0.0);

    // Half as loud on the right: the output keeps the ratio sample for sample.
    auto half = speech;

    for (auto& x : half)
        x *= 0.5f;

    const auto linked = runEngine ({ speech, half }, parameters, 256);

    // Every seventh sample is checked. One gain applied to both channels keeps the right at half
    // the left.
    for (std::size_t i = 0; i < n; i += 7)
        ASSERT_NEAR (linked.output[1][i], 0.5f * linked.output[0][i], 1.0e-6f) << "sample " << i;
}

TEST (RiderEngine, TheMusicMovesTheTargetOnlyWhenAllThreeConditionsHold)
{
    const auto n = static_cast<std::size_t> (rate);
    const auto vocal = stereoSpeech (n);
    const Channels music { std::vector<float> (n, 0.25f) }; // a constant: level 20 log10 (0.25) unweighted

    struct Case
    {
        const char* name;
        bool enabled;
        float sensitivity;
        bool connected;
        bool moves;
    };

    const Case cases[] = { { "all set", true, 0.5f, true, true },
                           { "not enabled", false, 0.5f, true, false },
                           { "no sensitivity", true, 0.0f, true, false },
                           { "negative sensitivity", true, -1.0f, true, false },
                           { "no channels", true, 0.5f, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RiderEngine::Parameters parameters;
        parameters.kWeighting = false;
        parameters.sidechainEnabled = c.enabled;
        parameters.musicSensitivity = c.sensitivity;
        parameters.musicCalibrationDb = -18.0f;

        const auto run = runEngine (vocal, parameters, 512, c.connected ? music : Channels {});
        const auto musicDb = 20.0f * std::log10 (0.25f);
        // musicDb is about -12.04. When the target moves it lands halfway between the music level
        // and the -18 dB calibration, at about -15.02 dB.
        const auto expected = c.moves ? 0.5f * (musicDb - -18.0f) + -18.0f : -18.0f;

        // Once the music detector has settled (many windows), the target is the formula's.
        EXPECT_NEAR (run.observations.back().targetDb, expected, 1.0e-3f);

        // When any condition is missing, the target must never leave -18 dB, not even while the
        // music detector is settling.
        if (! c.moves)
            for (const auto& o : run.observations)
                ASSERT_EQ (o.targetDb, -18.0f);
    }
}

TEST (RiderEngine, ReadModePlaysTheRideBackWithoutTheHeadroomLimit)
{
    RiderEngine::Parameters parameters;
    parameters.readMode = true;
    parameters.rideDb = 6.0f;
    parameters.ceilingDb = -1.0f;

    // Peaks at -2 dBFS: riding would only allow +1 dB of boost; read mode applies the full +6.
    const auto tone = vr::test::sine (300.0, std::pow (10.0, -2.0 / 20.0), rate, 48000);
    const auto run = runEngine ({ tone }, parameters, 512);

    EXPECT_NEAR (run.observations.back().gainDb, 6.0f, 1.0e-4f);

    parameters.readMode = false;
    // With a 0 dB target riding wants a large boost, but the 1 dB between the -2 dBFS peaks and
    // the -1 dB ceiling caps it.
    parameters.targetDb = 0.0f;
    const auto riding = runEngine ({ tone }, parameters, 512);
    EXPECT_LE (riding.observations.back().gainDb, 1.05f); // the sampled peak sits a little under the amplitude
}

namespace
{
// Plays a lane back in read mode: before every 32-sample sub-block, rideDb = lane[update].
Run playLane (Channels signal, RiderEngine::Parameters parameters, const std::vector<float>& lane)
{
    parameters.readMode = true;
    // One call per sub-block, so every update gets its own lane value.
    constexpr auto step = RiderEngine::subBlockSize;
    const auto length = signal.front().size();

    RiderEngine engine;
    engine.prepare (rate, step, signal.size());

    Run run;
    std::vector<float*> pointers (signal.size());

    for (std::size_t start = 0, update = 0; start < length; start += step, ++update)
    {
        for (std::size_t ch = 0; ch < signal.size(); ++ch)
            pointers[ch] = signal[ch].data() + start;

        // Past the end of the lane, its last value is held.
        parameters.rideDb = lane[std::min (update, lane.size() - 1)];
        engine.setParameters (parameters);
        engine.process (pointers, std::min (step, length - start));

        const auto observed = engine.getObservations();
        run.observations.insert (run.observations.end(), observed.begin(), observed.end());
    }

    run.output = std::move (signal);
    return run;
}
} // namespace

TEST (RiderEngine, ReadPlaysARecordedRideBackAsItWasRidden)
{
    // The gain a ride writes has been smoothed already: played back at the times it was recorded,
    // it must give the ridden audio again, not a copy smoothed (and delayed) a second time.
    const auto input = stereoSpeech (static_cast<std::size_t> (rate * 4));
    const RiderEngine::Parameters defaults;
    // Ridden in calls of one sub-block, which yields exactly one observation per call, so
    // observation i lines up with lane entry i.
    const auto ridden = runEngine (input, defaults, RiderEngine::subBlockSize);

    std::vector<float> lane;

    for (const auto& o : ridden.observations)
        lane.push_back (o.gainDb);

    const auto played = playLane (input, defaults, lane);

    ASSERT_EQ (played.observations.size(), ridden.observations.size());

    for (std::size_t i = 0; i < lane.size(); ++i)
        ASSERT_NEAR (played.observations[i].gainDb, lane[i], 1.0e-4f) << "update " << i;

    for (std::size_t ch = 0; ch < input.size(); ++ch)
        for (std::size_t i = 0; i < input[ch].size(); ++i)
            ASSERT_NEAR (played.output[ch][i], ridden.output[ch][i], 1.0e-5f) << "channel " << ch << " sample " << i;
}

TEST (RiderEngine, ReadWalksALaneGivenOncePerBlockInAStraightLine)
{
    // Hosts pass a lane one value per block, the value at the block's end. Followed in a straight
    // line from the previous block's value, the ride comes back within a small fraction of a dB;
    // held for the whole block it would run up to a block ahead (up to 2 dB at 100 dB/s).
    const auto input = stereoSpeech (static_cast<std::size_t> (rate * 4));
    const RiderEngine::Parameters defaults;
    const auto ridden = runEngine (input, defaults, RiderEngine::subBlockSize);
    // 1024-sample blocks hold 32 updates each.
    constexpr std::size_t block = 1024, updatesPerBlock = block / RiderEngine::subBlockSize;

    RiderEngine engine;
    engine.prepare (rate, block, input.size());
    auto audio = input;
    std::vector<float*> pointers (audio.size());
    auto parameters = defaults;
    parameters.readMode = true;
    double worstDb = 0.0;

    // Only whole blocks are played: 192000 samples give 187 blocks, and the last 512 samples are
    // left out.
    for (std::size_t start = 0, update = 0; start + block <= audio.front().size(); start += block, update += updatesPerBlock)
    {
        for (std::size_t ch = 0; ch < audio.size(); ++ch)
            pointers[ch] = audio[ch].data() + start;

        // Like a host, passes the gain recorded at the block's last update.
        parameters.rideDb = ridden.observations[update + updatesPerBlock - 1].gainDb;
        engine.setParameters (parameters);
        engine.process (pointers, block);

        const auto played = engine.getObservations();

        for (std::size_t i = 0; i < played.size(); ++i)
            worstDb = std::max (worstDb, static_cast<double> (std::abs (played[i].gainDb - ridden.observations[update + i].gainDb)));
    }

    EXPECT_LT (worstDb, 0.25);
}

TEST (RiderEngine, ReadTurnsStepsInTheLaneIntoRampsWithoutSteps)
{
    // A lane drawn by hand jumps: 0, +12, -12 and back to 0 dB, each held for 100 ms.
    const auto length = static_cast<std::size_t> (rate * 0.4);
    // A constant input makes output / 0.05 the gain applied to each sample.
    const std::vector<float> dc (length, 0.05f);
    // 4800 samples per 100 ms over 32-sample updates gives 150 updates per step, so the lane has
    // 600 entries.
    const auto updatesPer100Ms = static_cast<std::size_t> (rate * 0.1) / RiderEngine::subBlockSize;
    std::vector<float> lane;

    for (const float level : { 0.0f, 12.0f, -12.0f, 0.0f })
        lane.insert (lane.end(), updatesPer100Ms, level);

    RiderEngine::Parameters parameters;
    // With the limiter off, only the lane's gain shapes the output.
    parameters.limiterEnabled = false;
    const auto played = playLane ({ dc }, parameters, lane);

    // Per update the gain moves at most the playback slew, and still reaches every step in time.
    const auto maxStepDb = vr::dsp::GainSmoother::playbackSlewDbPerSecond * RiderEngine::subBlockSize / static_cast<float> (rate);

    for (std::size_t i = 1; i < played.observations.size(); ++i)
        ASSERT_LE (std::abs (played.observations[i].gainDb - played.observations[i - 1].gainDb), maxStepDb + 1.0e-4f) << "update " << i;

    for (std::size_t step = 1; step <= 3; ++step)
        EXPECT_NEAR (played.observations[step * updatesPer100Ms + updatesPer100Ms / 2].gainDb, lane[step * updatesPer100Ms], 1.0e-3f);

    // Sample by sample the applied gain is a ramp: no jump of more than one update's share.
    const auto latency = static_cast<std::size_t> (RiderEngine::latencySamplesFor (rate, parameters.lookaheadMs));
    // One update's step spread over its 32 samples, with 5 percent slack.
    const auto maxSampleStepDb = maxStepDb / RiderEngine::subBlockSize * 1.05f;
    float previousDb = 0.0f;

    for (std::size_t i = latency; i < length; ++i)
    {
        const auto gainDb = 20.0f * std::log10 (played.output[0][i] / 0.05f);
        ASSERT_LE (std::abs (gainDb - previousDb), maxSampleStepDb) << "sample " << i;
        previousDb = gainDb;
    }
}

TEST (RiderEngine, ARestartWaitsUntilNothingIsLeftToBeHeard)
{
    // Asked for while the end of a phrase is still in the delays, the restart lets it out in full
    // and then starts the stream afresh: the next sound is ridden as by a new engine.
    const RiderEngine::Parameters defaults;
    const auto phrase = stereoSpeech (static_cast<std::size_t> (rate));
    const auto silence = Channels (2, std::vector<float> (static_cast<std::size_t> (rate * 0.3), 0.0f));
    const auto next = stereoSpeech (static_cast<std::size_t> (rate), 12);

    // The same settings and preparation for all three. restarted is compared with untouched while
    // the tail plays out, and with fresh afterwards.
    RiderEngine restarted, untouched, fresh;

    for (auto* engine : { &restarted, &untouched, &fresh })
    {
        engine->setParameters (defaults);
        engine->prepare (rate, 512, 2);
    }

    // Processes a copy in calls of 512 and returns the processed copy.
    const auto run = [] (RiderEngine& engine, Channels audio) {
        for (std::size_t start = 0; start < audio.front().size(); start += 512)
        {
            std::array<float*, 2> pointers { audio[0].data() + start, audio[1].data() + start };
            engine.process (pointers, std::min<std::size_t> (512, audio.front().size() - start));
        }

        return audio;
    };

    run (restarted, phrase);
    run (untouched, phrase);
    // Requested while the end of the phrase is still inside the delays.
    restarted.restartOnceSilent();
    // The tail comes out just as it would without the request, so the restart waits until it has
    // played.
    EXPECT_TRUE (sameBits (run (restarted, silence), run (untouched, silence)));
    // By the end of the 0.3 s pause the restart has happened, so nothing is pending any more.
    EXPECT_FALSE (restarted.isRestartPending());
    EXPECT_TRUE (sameBits (run (restarted, next), run (fresh, next)));

    // Asked for in the middle of sound, it lapses: the pause that follows is the stream's own.
    restarted.restartOnceSilent();
    run (restarted, phrase);
    run (fresh, phrase);
    EXPECT_FALSE (restarted.isRestartPending());
    EXPECT_TRUE (sameBits (run (restarted, silence), run (fresh, silence)));
    // Only the first request led to a restart; the second one lapsed.
    EXPECT_EQ (restarted.getRestartCount(), 1u);
}

TEST (RiderEngine, ProcessAndSetParametersNeverAllocate)
{
    RiderEngine::Parameters parameters;
    RiderEngine engine;
    engine.prepare (rate, 1024, 2);

    auto audio = stereoSpeech (48000);
    const auto music = musicFor (48000);
    std::size_t allocations = 0;

    {
        vr::test::AllocationCounter counter;
        std::size_t start = 0;

        // Runs until fewer than 1024 samples remain, because no call may be longer than the
        // prepared 1024.
        for (std::size_t call = 0; start + 1024 <= audio[0].size(); ++call)
        {
            // Every setting that switches a stage or moves a buffer position changes on the way.
            parameters.bloomPercent = static_cast<float> (call % 3) * 50.0f;
            parameters.gridPercent = static_cast<float> ((call + 1) % 3) * 50.0f;
            parameters.lookaheadMs = static_cast<float> (call % 5) * 25.0f;
            parameters.kWeighting = call % 2 == 0;
            parameters.bypass = call % 7 == 3;
            parameters.readMode = call % 11 == 5;
            parameters.sidechainEnabled = true;
            parameters.musicSensitivity = 0.4f;
            parameters.detectorWindowMs = 10.0f + static_cast<float> (call);

            // The learner is started inside the counted region, so starting it and learning must
            // not allocate either.
            if (call == 4)
                engine.getLearner().start (0.5);

            const std::array<float*, 2> mainPointers { audio[0].data() + start, audio[1].data() + start };
            const std::array<const float*, 2> sidePointers { music[0].data() + start, music[1].data() + start };
            // The other voices reuse the right vocal channel and the left music channel.
            const std::array<const float*, 2> otherPointers { audio[1].data() + start, music[0].data() + start };
            // Call lengths range from 1 to 1024: 1, 398, 795, 168, and so on.
            const auto n = std::size_t { 1 } + (call * 397) % 1024;

            engine.setParameters (parameters);

            // A conversation's other voices on some calls, none on the rest.
            if (call % 3 == 1)
                engine.process (mainPointers, sidePointers, otherPointers, n);
            else
                engine.process (mainPointers, sidePointers, n);
            start += n;
        }

        // reset is counted too.
        engine.reset();
        // Read while the counter still exists.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
}

TEST (RiderEngine, ANonFiniteSampleCountsAsSilenceAndTheRideCarriesOn)
{
    const auto n = static_cast<std::size_t> (rate * 2);
    const auto speech = stereoSpeech (n, 17);
    // Sample 48013 is 13 samples past an update (48000 is a multiple of 32) and 397 samples into
    // its 512-sample block.
    const auto badAt = n / 2 + 13;

    struct Case
    {
        const char* name;
        float bad;
        float bloom, grid;
        bool inMusic;
    };

    const Case cases[] = { { "NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, false },
                           { "infinity", std::numeric_limits<float>::infinity(), 0.0f, 0.0f, false },
                           { "NaN with tone stages", std::numeric_limits<float>::quiet_NaN(), 70.0f, 70.0f, false },
                           { "-infinity with tone stages", -std::numeric_limits<float>::infinity(), 70.0f, 70.0f, false },
                           { "NaN in the music", std::numeric_limits<float>::quiet_NaN(), 70.0f, 0.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RiderEngine::Parameters parameters;
        parameters.bloomPercent = c.bloom;
        parameters.gridPercent = c.grid;
        parameters.sidechainEnabled = true;
        parameters.musicSensitivity = 0.3f;

        auto music = musicFor (n);
        auto withBad = speech;
        auto withZero = speech;

        // Here the vocal stays clean and only the music carries the bad sample.
        if (c.inMusic)
        {
            auto zeroMusic = music;
            zeroMusic[0][badAt] = 0.0f;
            music[0][badAt] = c.bad;
            const auto bad = runEngine (speech, parameters, 512, music);
            const auto clean = runEngine (speech, parameters, 512, zeroMusic);
            EXPECT_TRUE (sameBits (bad.output, clean.output));
            EXPECT_TRUE (sameBits (bad.observations, clean.observations));
            continue;
        }

        withBad[0][badAt] = c.bad;
        // The right channel's bad sample comes 5 samples later, so each channel meets one at its
        // own position.
        withBad[1][badAt + 5] = c.bad;
        withZero[0][badAt] = 0.0f;
        withZero[1][badAt + 5] = 0.0f;

        const auto bad = runEngine (withBad, parameters, 512, music);
        const auto clean = runEngine (withZero, parameters, 512, music);

        // Exactly as if the host had sent silence there: every later sample and update is the same.
        EXPECT_TRUE (sameBits (bad.output, clean.output));
        EXPECT_TRUE (sameBits (bad.observations, clean.observations));

        for (const auto& channel : bad.output)
            for (const auto x : channel)
                ASSERT_TRUE (std::isfinite (x));

        for (const auto& o : bad.observations)
            ASSERT_TRUE (std::isfinite (o.inputDb) && std::isfinite (o.gainDb) && std::isfinite (o.outputPeakDb));

        // And the ride is still moving after it.
        EXPECT_GT (bad.observations.back().inputDb, -120.0f);
    }
}

TEST (RiderEngine, TheLearnerHearsOnlyTheSinging)
{
    RiderEngine::Parameters parameters;
    parameters.kWeighting = false;
    parameters.idleThresholdDb = -50.0f;
    parameters.detectorWindowMs = 5.0f; // short decays into the pauses

    RiderEngine engine;
    engine.setParameters (parameters);
    engine.prepare (rate, 480, 1);
    engine.getLearner().start (1.0);

    // Half a second of a tone at -20 dB RMS, then half a second of silence, repeated: a second of
    // singing takes more than a second, and the pauses do not pull the level down.
    const auto tone = vr::test::sine (500.0, std::pow (10.0, (-20.0 + 3.0103) / 20.0), rate, 24000);
    std::vector<float> block (480);
    std::size_t blocks = 0;

    // Stops once learning is done, or after at most 400 blocks.
    for (; blocks < 400 && engine.getLearner().getState() != vr::dsp::TargetLearner::State::Done; ++blocks)
    {
        const auto b = blocks;
        // Blocks 0 to 49 carry the tone, 50 to 99 are silent, and so on. The tone is read from its
        // start again in each burst.
        const auto inTone = (b / 50) % 2 == 0;

        for (std::size_t i = 0; i < 480; ++i)
            block[i] = inTone ? tone[(b % 50) * 480 + i] : 0.0f;

        std::vector<float*> pointers { block.data() };
        engine.setParameters (parameters);
        engine.process (pointers, 480);
    }

    ASSERT_EQ (engine.getLearner().getState(), vr::dsp::TargetLearner::State::Done);
    EXPECT_NEAR (engine.getLearner().getLearnedDb(), -20.0f, 0.3f);
    // Done half-way through the second burst, not after 100 blocks of wall time.
    EXPECT_GT (blocks, 140u);
    EXPECT_LT (blocks, 155u);
}

TEST (RiderEngine, OtherVoicesThatNeverLeadChangeNothing)
{
    constexpr std::size_t n = 96000;
    const auto speech = stereoSpeech (n);
    // Silence, and a voice far quieter than this one: neither ever leads it.
    const Channels others { std::vector<float> (n, 0.0f), vr::test::speechLike (5, rate, n) };
    // Scaled by 0.01, which is 40 dB below its own level.
    Channels quiet { others[1] };

    for (auto& x : quiet[0])
        x *= 0.01f;

    for (const auto& [name, parameters, withMusic] : settingsTable())
    {
        SCOPED_TRACE (name);
        const auto music = withMusic ? musicFor (n) : Channels {};
        const auto alone = runEngine (speech, parameters, 512, music);
        // With maxBlockSize 0 both runs are prepared for 512, so the only difference is the two
        // other voices.
        const auto withOthers = runEngine (speech, parameters, 512, music, 0, { others[0], quiet[0] });
        EXPECT_TRUE (sameBits (alone.output, withOthers.output));
        EXPECT_TRUE (sameBits (alone.observations, withOthers.observations));
    }
}

TEST (RiderEngine, HoldsWhileAnotherVoiceLeadsWhereAPlainRideChasesTheBleed)
{
    // This track holds only the other voice's bleed, 20 dB under it: a plain ride raises it by the
    // whole range up, a ride that hears the other voice leading holds it where it was.
    constexpr std::size_t n = 96000;
    const auto voice = vr::test::speechLike (7, rate, n);
    Channels bleed { voice };

    // Scaled by 0.1, so the bleed sits 20 dB under the voice.
    for (auto& x : bleed[0])
        x *= 0.1f;

    const RiderEngine::Parameters defaults;
    const auto plain = runEngine (bleed, defaults, 512);
    // The other voice is the very signal whose bleed this track carries.
    const auto held = runEngine (bleed, defaults, 512, {}, 0, { voice });

    const auto largestGain = [] (const Observations& observations) {
        float largest = 0.0f;

        for (const auto& o : observations)
            largest = std::max (largest, std::abs (o.gainDb));

        return largest;
    };

    EXPECT_GT (largestGain (plain.observations), 5.0f);
    EXPECT_LE (largestGain (held.observations), 0.5f);
    // Only the run that has the other voice reports holds for it; the plain ride never does.
    EXPECT_TRUE (std::any_of (held.observations.begin(), held.observations.end(), [] (const auto& o) { return o.heldForOtherVoice; }));
    EXPECT_TRUE (std::none_of (plain.observations.begin(), plain.observations.end(), [] (const auto& o) { return o.heldForOtherVoice; }));
}
