// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Bloom.h"
#include "GridEq.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

using vr::dsp::Bloom;
using vr::dsp::GridEq;

namespace
{
// Tests two tone stages, Bloom and GridEq, at 48 kHz. Bloom is measured through bloomOnSine: it
// feeds a steady sine one sample at a time and keeps only the settled second half, both the input
// and what Bloom added to it, so harmonic, odd-harmonic and DC levels are read from the added part
// alone. The GridEq tests check three things: measured sine gains match its reported magnitudeDb,
// block and per-sample processing give bit-identical output while the amount moves, and reset or
// amount zero leave no trace of earlier material.
constexpr double rate = 48000.0;

using Channels = std::vector<std::vector<float>>;

struct BloomRun
{
    std::vector<float> input;
    // Because the dry input is subtracted, any fundamental that leaks through shows up here as
    // energy at the input frequency.
    std::vector<float> added; // output minus input
};

// A steady sine through Bloom for 1 s; the first half lets the envelope and DC blocker settle and
// is dropped.
BloomRun bloomOnSine (double frequency, double levelDb, float mix)
{
    // One second is 48000 samples, and the last 24000 of them are kept.
    const auto total = static_cast<std::size_t> (rate);
    const auto input = vr::test::sine (frequency, std::pow (10.0, levelDb / 20.0), rate, total);

    Bloom bloom;
    bloom.prepare (rate, 512, 1);

    BloomRun run;
    for (std::size_t i = 0; i < total; ++i)
    {
        // Only channel 0 is used, which is the one channel prepare set up.
        const auto y = bloom.processSample (0, input[i], mix);
        if (i >= total / 2)
        {
            run.input.push_back (input[i]);
            run.added.push_back (y - input[i]);
        }
    }
    return run;
}

double harmonicToFundamentalDb (const BloomRun& run, double frequency)
{
    // This is the added second harmonic relative to the input fundamental. For example, an
    // amplitude ratio of 0.132 gives 20·log10(0.132) ≈ -17.6 dB, the level expected below.
    return 20.0 * std::log10 (vr::test::toneAmplitude (run.added, 2.0 * frequency, rate) / vr::test::toneAmplitude (run.input, frequency, rate));
}
} // namespace

TEST (Bloom, MixZeroIsExactlyTransparentAndSilenceStaysSilent)
{
    Bloom bloom;
    bloom.prepare (rate, 512, 2);

    const auto input = vr::test::speechLike (41, rate, 24000);
    // Equality is exact, so a zero mix must return each input sample bit for bit.
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (bloom.processSample (0, input[i], 0.0f), input[i]) << "sample " << i;

    // Channel 1 has had no input yet, so silence in must give exactly zero out even with mix 0.25.
    for (std::size_t i = 0; i < 4800; ++i)
        ASSERT_EQ (bloom.processSample (1, 0.0f, 0.25f), 0.0f) << "sample " << i;

    // After reset the memories of the earlier material are gone too.
    for (const auto x : input)
        bloom.processSample (0, x, 0.25f);
    // Channel 0 was just fed speech, so an exact zero afterwards shows that reset cleared the
    // envelope and DC-blocker state.
    bloom.reset();
    for (std::size_t i = 0; i < 4800; ++i)
        ASSERT_EQ (bloom.processSample (0, 0.0f, 0.25f), 0.0f) << "sample " << i;
}

TEST (Bloom, AddsOnlyTheSecondHarmonicWithoutDc)
{
    const auto run = bloomOnSine (200.0, -6.0, 0.25f);
    const auto harmonic = vr::test::toneAmplitude (run.added, 400.0, rate);
    // This is the mean of the 24000 added samples, which must stay below a thousandth of the
    // harmonic amplitude.
    const auto dc = std::accumulate (run.added.begin(), run.added.end(), 0.0) / static_cast<double> (run.added.size());

    EXPECT_GT (harmonic, 0.01);
    EXPECT_LT (std::abs (dc), harmonic * 1.0e-3);

    // 200 Hz is the fundamental and the rest are its odd harmonics; each must sit 60 dB under the
    // second harmonic.
    for (const auto odd : { 200.0, 600.0, 1000.0, 1400.0 })
        EXPECT_LT (vr::test::toneAmplitude (run.added, odd, rate), harmonic * 1.0e-3) << odd << " Hz";

    // On any failure, the input and the added signal are written out, and the path is reported in
    // the failure message.
    if (HasFailure())
        ADD_FAILURE() << "written " << vr::test::writeWavForInspection ("bloom-200hz", { run.input, run.added }, rate);
}

TEST (Bloom, HarmonicLevelFollowsTheSignalLinearlyAboveTheFloor)
{
    for (const auto frequency : { 200.0, 500.0, 1000.0 })
    {
        SCOPED_TRACE (testing::Message() << frequency << " Hz");
        const auto quiet = harmonicToFundamentalDb (bloomOnSine (frequency, -20.0, 0.25f), frequency);
        const auto loud = harmonicToFundamentalDb (bloomOnSine (frequency, -6.0, 0.25f), frequency);

        // A constant harmonic-to-fundamental ratio across a 14 dB level change means the added
        // harmonic amplitude grows in step with the input amplitude.
        EXPECT_NEAR (quiet, loud, 0.05);
        EXPECT_NEAR (loud, -17.6, 0.3);
    }

    // Below -40 dBFS the envelope floor takes over and the harmonic fades quadratically.
    const auto at60 = harmonicToFundamentalDb (bloomOnSine (300.0, -60.0, 0.25f), 300.0);
    const auto at80 = harmonicToFundamentalDb (bloomOnSine (300.0, -80.0, 0.25f), 300.0);
    // A 20 dB drop in input lowers the fundamental by 20 dB and the harmonic by 40 dB, so the
    // ratio falls by 20 dB.
    EXPECT_NEAR (at60 - at80, 20.0, 0.2);
}

TEST (GridEq, AmountZeroDisablesTheStageAndFlattensTheCurve)
{
    GridEq eq;
    eq.prepare (rate, 512, 1);
    // A freshly prepared stage with no amount set is disabled.
    EXPECT_FALSE (eq.isEnabled());

    // Leave filter memories behind first.
    eq.setAmount (100.0f);
    auto warmUp = vr::test::noise (51, 0.5f, 1000);
    eq.process (0, warmUp);

    eq.setAmount (0.0f);
    EXPECT_FALSE (eq.isEnabled());

    const auto input = vr::test::noise (52, 0.5f, 2000);
    auto block = input;
    eq.process (0, block);
    // Exact equality shows the memories left by the warm-up do not leak into the output once the
    // amount is zero.
    EXPECT_EQ (block, input);
    for (const auto x : input)
        ASSERT_EQ (eq.processSample (0, x), x);

    // The sweep runs in 5 % steps from 10 Hz to Nyquist, which is about 160 points.
    for (auto f = 10.0; f < rate / 2.0; f *= 1.05)
        ASSERT_NEAR (eq.magnitudeDb (f), 0.0, 1.0e-9) << f << " Hz";
}

TEST (GridEq, FullAmountIsABroadLiftPeakingNear2660Hz)
{
    GridEq eq;
    eq.prepare (rate, 512, 1);
    eq.setAmount (100.0f);
    EXPECT_TRUE (eq.isEnabled());

    struct Case
    {
        double frequency, expectedDb, toleranceDb;
    };
    // The 1 kHz and 5 kHz points, on the skirts of the lift, are checked more loosely than the two
    // near the peak.
    const Case cases[] = { { 2000.0, 3.74, 0.01 }, { 3000.0, 4.16, 0.01 }, { 1000.0, 1.0, 0.1 }, { 5000.0, 1.7, 0.1 } };
    for (const auto& c : cases)
        EXPECT_NEAR (eq.magnitudeDb (c.frequency), c.expectedDb, c.toleranceDb) << c.frequency << " Hz";

    // The scan covers 100 to 19999 Hz in 1 Hz steps. best starts at 0 Hz, so the response there is
    // the first baseline, and ties keep the lower frequency.
    const auto findMaximum = [&eq] {
        auto best = 0.0;
        for (auto f = 100.0; f < 20000.0; f += 1.0)
            if (eq.magnitudeDb (f) > eq.magnitudeDb (best))
                best = f;
        return best;
    };

    const auto peakFrequency = findMaximum();
    EXPECT_NEAR (peakFrequency, 2660.0, 40.0);
    EXPECT_NEAR (eq.magnitudeDb (peakFrequency), 4.31, 0.01);

    // At half the amount, the peak lift is roughly half of the 4.31 dB in dB terms.
    eq.setAmount (50.0f);
    EXPECT_NEAR (eq.magnitudeDb (findMaximum()), 2.2, 0.05);
}

TEST (GridEq, FilteredSinesChangeByTheReportedMagnitude)
{
    for (const auto amount : { 100.0f, 50.0f })
        for (const auto frequency : { 1000.0, 2000.0, 2660.0, 3000.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << amount << " %, " << frequency << " Hz");
            GridEq eq;
            eq.prepare (rate, 512, 1);
            eq.setAmount (amount);

            // The sine lasts 1.5 s, and the first 0.5 s (24000 samples) is skipped so the filter's
            // start-up does not affect the measured gain.
            const auto input = vr::test::sine (frequency, 0.25, rate, 72000);
            auto output = input;
            eq.process (0, output);

            const auto settle = std::size_t { 24000 };
            const auto in = std::span<const float> (input).subspan (settle);
            const auto out = std::span<const float> (output).subspan (settle);
            const auto gainDb = 20.0 * std::log10 (vr::test::toneAmplitude (out, frequency, rate) / vr::test::toneAmplitude (in, frequency, rate));

            // Writing the WAV file only on a mismatch keeps passing runs from leaving files
            // behind.
            if (std::abs (gainDb - eq.magnitudeDb (frequency)) > 0.01)
                ADD_FAILURE() << "measured " << gainDb << " dB, reported " << eq.magnitudeDb (frequency) << " dB; written "
                              << vr::test::writeWavForInspection ("grid-eq-" + std::to_string (static_cast<int> (frequency)),
                                                                  { input, output }, rate);
        }
}

TEST (GridEq, BlockAndSampleProcessingAgreeWhileTheAmountMovesAndChannelsStayApart)
{
    const std::uint32_t seed = 53;
    SCOPED_TRACE (testing::Message() << "seed " << seed);
    // Channel 0 carries speech-like material and channel 1 noise, so a crossover between channels
    // would change the samples.
    const Channels input { vr::test::speechLike (seed, rate, 48000), vr::test::noise (seed, 0.5f, 48000) };

    GridEq bySample;
    bySample.prepare (rate, 512, 2);
    GridEq byBlock;
    byBlock.prepare (rate, 512, 2);

    // The amount moves every 32 samples as the engine's smoothing would, through 0 and back.
    auto expected = input;
    auto actual = input;
    std::size_t block = 0;
    for (std::size_t start = 0; start < input[0].size(); start += 32, ++block)
    {
        // The amount is zero for blocks 200–399, 800–999 and 1400–1499. Elsewhere it follows 50 +
        // 50·sin(0.01·block), for example 92.07 at block 100.
        const auto amount = (block / 200) % 3 == 1 ? 0.0f : static_cast<float> (50.0 + 50.0 * std::sin (0.01 * static_cast<double> (block)));
        bySample.setAmount (amount);
        byBlock.setAmount (amount);

        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            // The amount is set on both instances before the channel loop, so both channels of a
            // block see the same amount.
            for (auto i = start; i < start + 32; ++i)
                expected[ch][i] = bySample.processSample (ch, input[ch][i]);
            byBlock.process (ch, std::span<float> (actual[ch].data() + start, 32));

            for (auto i = start; i < start + 32; ++i)
                ASSERT_EQ (actual[ch][i], expected[ch][i]) << "channel " << ch << ", sample " << i << ", amount " << amount;
        }
    }

    // Each channel on its own gives the same as with the other one running alongside.
    GridEq mono;
    mono.prepare (rate, 512, 1);
    block = 0;
    for (std::size_t start = 0; start < input[0].size(); start += 32, ++block)
    {
        // The same amount sequence is rebuilt here. The mono instance is fed channel 1's input,
        // and its output must equal channel 1's output from the two-channel run.
        const auto amount = (block / 200) % 3 == 1 ? 0.0f : static_cast<float> (50.0 + 50.0 * std::sin (0.01 * static_cast<double> (block)));
        mono.setAmount (amount);
        for (auto i = start; i < start + 32; ++i)
            ASSERT_EQ (mono.processSample (0, input[1][i]), expected[1][i]) << "sample " << i;
    }
}

TEST (GridEq, ResetClearsBothFilters)
{
    const auto input = vr::test::noise (54, 0.5f, 4000);

    GridEq fresh;
    fresh.prepare (rate, 512, 1);
    fresh.setAmount (100.0f);
    auto expected = input;
    fresh.process (0, expected);

    GridEq used;
    used.prepare (rate, 512, 1);
    used.setAmount (100.0f);
    auto warmUp = vr::test::noise (55, 1.0f, 1000);
    used.process (0, warmUp);
    // After reset, the used instance must give exactly what the fresh one gave for the same input.
    used.reset();

    auto actual = input;
    used.process (0, actual);
    EXPECT_EQ (actual, expected);
}
