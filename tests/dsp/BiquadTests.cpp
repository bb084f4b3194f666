// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Biquad.h"
#include "KWeightingFilter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

using vr::dsp::Biquad;
using vr::dsp::KWeightingFilter;

namespace
{
// Checks the level change of a steady sine through a filter, measured once settled; on failure the
// input and output are written for a listen.
void expectMeasuredGain (const std::function<float (float)>& filter, double frequency, double sampleRate,
                         double expectedDb, double toleranceDb, const std::string& name)
{
    // At 48 kHz the sine runs 72000 samples. The first 24000 of them are dropped from the
    // measurement, so the filter's start-up transient does not count.
    const auto total = static_cast<std::size_t> (1.5 * sampleRate);
    const auto settle = static_cast<std::size_t> (0.5 * sampleRate);
    const auto input = vr::test::sine (frequency, 0.25, sampleRate, total);

    std::vector<float> output (total);
    std::transform (input.begin(), input.end(), output.begin(), filter);

    const auto in = std::span<const float> (input).subspan (settle);
    const auto out = std::span<const float> (output).subspan (settle);
    // Both levels are read at the test frequency only, so the filter's transient and any other
    // content are left out of the ratio.
    const auto gainDb = 20.0 * std::log10 (vr::test::toneAmplitude (out, frequency, sampleRate) / vr::test::toneAmplitude (in, frequency, sampleRate));

    // Only a failure writes a file: the input and output as two channels.
    if (std::abs (gainDb - expectedDb) > toleranceDb)
        ADD_FAILURE() << "measured " << gainDb << " dB at " << frequency << " Hz instead of " << expectedDb << "; written "
                      << vr::test::writeWavForInspection (name, { input, output }, sampleRate);
}

// Feeds a signal in blocks of varying size through process(), for comparison with processSample().
template <typename Filter>
std::vector<float> processInBlocks (Filter& filter, std::size_t channel, std::vector<float> signal, std::uint32_t seed)
{
    // The seed makes the block sizes the same on every run. Each block is 1 to 300 samples.
    std::mt19937 sizes (seed);
    for (std::size_t start = 0; start < signal.size();)
    {
        // The last block is cut to what is left of the signal.
        const auto n = std::min<std::size_t> (1 + sizes() % 300, signal.size() - start);
        filter.process (channel, std::span<float> (signal.data() + start, n));
        start += n;
    }
    // The signal is taken by value, filtered in place and returned, so the caller's copy stays
    // unchanged.
    return signal;
}
} // namespace

TEST (Biquad, DefaultAndPreparedBiquadsAreTransparent)
{
    // An unprepared biquad reports exactly 0 dB at every frequency tried.
    const Biquad unprepared;
    for (const auto f : { 20.0, 1000.0, 15000.0 })
        EXPECT_EQ (unprepared.magnitudeDb (f), 0.0) << f << " Hz";

    Biquad biquad;
    biquad.prepare (48000.0, 512, 2);

    const auto input = vr::test::noise (8, 1.0f, 4096);
    // Exact equality: a prepared biquad with no design set passes each sample through bit for bit.
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ (biquad.processSample (0, input[i]), input[i]) << "sample " << i;

    // Channel 1 in random blocks must also come out unchanged, so a second channel starts
    // transparent too.
    EXPECT_EQ (processInBlocks (biquad, 1, input, 8), input);
}

TEST (Biquad, PeakingFilterHitsItsGainAtTheCentreAndIsFlatAtZeroDecibels)
{
    struct Case
    {
        double sampleRate, frequency, q, gainDb;
    };

    // The cases mix boosts, a cut, wide and narrow q and three rates. Two cases at 0 dB check the
    // flat design.
    const Case cases[] = {
        { 48000.0, 2000.0, 1.0, 2.0 },
        { 48000.0, 3000.0, 1.0, 3.0 },
        { 44100.0, 500.0, 2.0, -9.0 },
        { 96000.0, 8000.0, 0.5, 12.0 },
        { 48000.0, 2000.0, 1.0, 0.0 },
        { 44100.0, 150.0, 4.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz: peaking " << c.frequency << " Hz, q " << c.q << ", " << c.gainDb << " dB");
        Biquad biquad;
        biquad.prepare (c.sampleRate, 512, 1);
        biquad.setPeaking (c.frequency, c.q, c.gainDb);

        // The centre gain is checked against the design to within 1e-9 dB.
        EXPECT_NEAR (biquad.magnitudeDb (c.frequency), c.gainDb, 1.0e-9);

        // The lift is a bump: small far away, never beyond the centre gain.
        EXPECT_NEAR (biquad.magnitudeDb (c.frequency / 64.0), 0.0, std::abs (c.gainDb) * 0.01 + 1.0e-9);
        // The sweep goes in steps of 10 percent from 10 Hz up to Nyquist.
        for (auto f = 10.0; f < c.sampleRate / 2.0; f *= 1.1)
            ASSERT_LE (std::abs (biquad.magnitudeDb (f)), std::abs (c.gainDb) + 1.0e-9) << f << " Hz";

        if (c.gainDb == 0.0)
        {
            // At 0 dB the coefficients are checked instead of a measured tone: b0 must be exactly
            // 1 and b2 must equal a2.
            const auto k = biquad.getCoefficients();
            EXPECT_DOUBLE_EQ (k.b0, 1.0);
            EXPECT_DOUBLE_EQ (k.b2, k.a2);
        }
        else
        {
            const auto name = "peaking-" + std::to_string (static_cast<int> (c.frequency));
            // Boosts and cuts are measured on a real tone and must land within 0.01 dB of the set
            // gain.
            expectMeasuredGain ([&] (float x) { return biquad.processSample (0, x); }, c.frequency, c.sampleRate, c.gainDb,
                                0.01, name);
        }
    }
}

TEST (Biquad, ChannelsAreIndependentAndBlockProcessingMatchesSampleProcessing)
{
    // Different seeds and levels keep the two channels' signals apart, so any leak between
    // channels would show.
    const auto left = vr::test::noise (21, 0.5f, 6000);
    const auto right = vr::test::noise (22, 1.0f, 6000);

    Biquad mono;
    mono.prepare (48000.0, 512, 1);
    mono.setLowPass (1200.0, 0.9);
    std::vector<float> expected;
    for (const auto x : left)
        expected.push_back (mono.processSample (0, x));

    Biquad stereo;
    stereo.prepare (48000.0, 512, 2);
    stereo.setLowPass (1200.0, 0.9);

    // Interleave the channels' stretches so any shared state would show.
    std::vector<float> outLeft;
    // Each round sends 100 left samples and then only the first 37 right ones. The channels fall
    // out of step, so any state one channel kept for the other would change the left output.
    for (std::size_t start = 0; start < left.size(); start += 100)
    {
        for (std::size_t i = start; i < start + 100; ++i)
            outLeft.push_back (stereo.processSample (0, left[i]));
        for (std::size_t i = start; i < start + 37; ++i)
            stereo.processSample (1, right[i]);
    }
    // The stereo left channel must match the mono run bit for bit.
    EXPECT_EQ (outLeft, expected);

    Biquad blocks;
    blocks.prepare (48000.0, 512, 1);
    blocks.setLowPass (1200.0, 0.9);
    // Random block sizes must give the same bits as sample-by-sample processing.
    EXPECT_EQ (processInBlocks (blocks, 0, left, 21), expected);
}

TEST (KWeightingFilter, CoefficientsAt48kHzAreTheStandardsToEightDecimals)
{
    KWeightingFilter filter;
    filter.prepare (48000.0, 512, 1);

    const auto shelf = filter.getShelfStage().getCoefficients();
    const auto highPass = filter.getHighPassStage().getCoefficients();

    struct Case
    {
        const char* name;
        double actual;
        double expected;
    };

    // The reference values are given to eight decimals. The tolerance of 5e-9 is half of the last
    // decimal.
    const Case cases[] = {
        { "shelf b0", shelf.b0, 1.53512486 },
        { "shelf b1", shelf.b1, -2.69169619 },
        { "shelf b2", shelf.b2, 1.19839281 },
        { "shelf a1", shelf.a1, -1.69065929 },
        { "shelf a2", shelf.a2, 0.73248077 },
        { "high-pass b0", highPass.b0, 1.0 },
        { "high-pass b1", highPass.b1, -2.0 },
        { "high-pass b2", highPass.b2, 1.0 },
        { "high-pass a1", highPass.a1, -1.99004745 },
        { "high-pass a2", highPass.a2, 0.99007225 },
    };

    // Each coefficient is checked on its own, and a failure names it.
    for (const auto& c : cases)
        EXPECT_NEAR (c.actual, c.expected, 5.0e-9) << c.name;
}

TEST (KWeightingFilter, ResponseFollowsTheCurveAndTheFilterDoesWhatItReports)
{
    struct Case
    {
        double frequency;
        double expectedDb;
    };

    // The expected curve values, each checked within 0.05 dB.
    const Case cases[] = { { 20.0, -13.3 }, { 100.0, -1.1 }, { 1000.0, 0.70 }, { 2000.0, 3.07 }, { 10000.0, 4.04 } };

    KWeightingFilter at48k;
    at48k.prepare (48000.0, 512, 1);

    for (const auto rate : { 48000.0, 44100.0, 96000.0 })
    {
        KWeightingFilter filter;
        filter.prepare (rate, 512, 1);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz rate, " << c.frequency << " Hz");
            // The 48 kHz design is checked against the fixed values, whatever rate the loop is on.
            EXPECT_NEAR (at48k.magnitudeDb (c.frequency), c.expectedDb, 0.05);

            // Designed for the actual rate, the curve hardly moves with it.
            EXPECT_NEAR (filter.magnitudeDb (c.frequency), at48k.magnitudeDb (c.frequency), 0.05);

            // The state is cleared before each tone, so the last frequency's ringing does not
            // carry into this measurement.
            filter.reset();
            const auto name = "k-weighting-" + std::to_string (static_cast<int> (c.frequency));
            // The measured gain must match what the filter reports for itself at that rate, within
            // 0.01 dB.
            expectMeasuredGain ([&] (float x) { return filter.processSample (0, x); }, c.frequency, rate,
                                filter.magnitudeDb (c.frequency), 0.01, name);
        }
    }
}

TEST (KWeightingFilter, ChannelsAreIndependentAndBlockProcessingMatchesSampleProcessing)
{
    // Speech-like left and noise right give the two channels different signals.
    const auto left = vr::test::speechLike (31, 48000.0, 12000);
    const auto right = vr::test::noise (32, 1.0f, 12000);

    KWeightingFilter mono;
    mono.prepare (48000.0, 512, 1);
    std::vector<float> expected;
    for (const auto x : left)
        expected.push_back (mono.processSample (0, x));

    KWeightingFilter stereo;
    stereo.prepare (48000.0, 512, 2);
    std::vector<float> outLeft;
    for (std::size_t start = 0; start < left.size(); start += 200)
    {
        for (std::size_t i = start; i < start + 200; ++i)
            outLeft.push_back (stereo.processSample (0, left[i]));
        // The right channel goes through the block path in 200-sample stretches while the left
        // goes sample by sample, so the two paths are mixed on one filter.
        auto stretch = std::vector<float> (right.begin() + static_cast<std::ptrdiff_t> (start),
                                           right.begin() + static_cast<std::ptrdiff_t> (start + 200));
        stereo.process (1, stretch);
    }
    // The left output must match the mono run bit for bit.
    EXPECT_EQ (outLeft, expected);

    KWeightingFilter blocks;
    blocks.prepare (48000.0, 512, 1);
    // Random block sizes from seed 31 must reproduce the per-sample output.
    EXPECT_EQ (processInBlocks (blocks, 0, left, 31), expected);

    // reset clears the state but keeps the design.
    blocks.reset();
    // After reset, other block sizes (seed 32) must give the same bits. This shows that reset
    // returns the state to its start and that block boundaries change nothing.
    EXPECT_EQ (processInBlocks (blocks, 0, left, 32), expected);
}
