// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LevelDetector.h"
#include "PeakDetector.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

using vr::dsp::LevelDetector;
using vr::dsp::PeakDetector;

namespace
{
constexpr double rate = 48000.0;

std::span<const float> view (const std::vector<float>& v)
{
    // Non-owning view of the vector's data, for the detectors' span inputs; the vector must
    // outlive it.
    return { v.data(), v.size() };
}

std::vector<float> constant (float value, std::size_t n)
{
    return std::vector<float> (n, value);
}
} // namespace

TEST (LevelAndPeakDetector, SilenceReadsExactlyTheFloor)
{
    LevelDetector level;
    // Arguments are the rate, the largest block and the channel count; before any input, a reading
    // is already the -120 dB floor.
    level.prepare (rate, 512, 2);
    level.setWindowMs (100.0);
    PeakDetector peak;
    peak.prepare (rate, 512, 2);

    EXPECT_EQ (level.levelDb (0), -120.0f);
    EXPECT_EQ (peak.levelDb (1), -120.0f);

    const auto silence = constant (0.0f, 4800);
    // Digital silence gives exactly the floor, not a value approaching it.
    EXPECT_EQ (level.process (0, view (silence)), -120.0f);
    EXPECT_EQ (peak.process (1, view (silence)), -120.0f);

    // Back to the floor after reset, whatever came before.
    level.process (0, view (constant (0.8f, 4800)));
    peak.process (1, view (constant (0.8f, 4800)));
    // Both detectors are reset after 0.8 amplitude input, to check that reset returns each channel
    // to the floor.
    level.reset();
    peak.reset();
    EXPECT_EQ (level.levelDb (0), -120.0f);
    EXPECT_EQ (peak.levelDb (1), -120.0f);
}

TEST (LevelAndPeakDetector, SteadySignalsSettleOnTheirLevels)
{
    // 2 s is 20 time constants of the 100 ms window. The sine stretch ends on a crest so that the
    // peak reading is not caught mid-release.
    const auto sineLength = std::size_t { 96000 - 35 };

    struct Case
    {
        const char* name;
        std::vector<float> signal;
        double expectedLevelDb;
        double expectedPeakDb;
    };

    // A unit sine has an RMS of 1/√2, 20·log10(0.707) = -3.0103 dB, and a peak of 0 dB. A constant
    // -0.5 reads 20·log10(0.5) = -6.0206 dB on both, so only magnitude counts.
    const Case cases[] = {
        { "full-scale 1 kHz sine", vr::test::sine (1000.0, 1.0, rate, sineLength), -3.0103, 0.0 },
        { "constant 1.0", constant (1.0f, 96000), 0.0, 0.0 },
        { "constant -0.5", constant (-0.5f, 96000), -6.0206, -6.0206 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelDetector level;
        level.prepare (rate, 512, 1);
        level.setWindowMs (100.0);
        PeakDetector peak;
        peak.prepare (rate, 512, 1);

        // process returns the reading after the last sample of the block, and levelDb returns that
        // same reading.
        EXPECT_NEAR (level.process (0, view (c.signal)), c.expectedLevelDb, 0.005);
        EXPECT_NEAR (level.levelDb (0), c.expectedLevelDb, 0.005);
        EXPECT_NEAR (peak.process (0, view (c.signal)), c.expectedPeakDb, 0.001);
        EXPECT_NEAR (peak.levelDb (0), c.expectedPeakDb, 0.001);
    }
}

TEST (LevelDetector, StepReachesOneMinusOneOverEAfterOneWindow)
{
    LevelDetector level;
    level.prepare (rate, 512, 1);
    level.setWindowMs (50.0);

    // 0.05 × 48000 = 2400 samples, exactly one time constant.
    const auto windowSamples = static_cast<std::size_t> (0.05 * rate);
    const auto finalMeanSquare = 0.25;
    // Mean square approaches 0.25 from 0 as a one-pole: after one time constant, 0.25 × (1 − 1/e)
    // ≈ 0.158, about -8.01 dB.
    const auto expectedDb = 10.0 * std::log10 (finalMeanSquare * (1.0 - 1.0 / std::numbers::e));

    EXPECT_NEAR (level.process (0, view (constant (0.5f, windowSamples))), expectedDb, 1.0e-4);
}

TEST (PeakDetector, TakesAPeakAtOnceAndFallsByAFactorEPerReleaseTime)
{
    PeakDetector peak;
    peak.prepare (rate, 512, 1);

    const auto halfDb = 20.0 * std::log10 (0.5);
    // A single sample of 0.5 reads -6.02 dB at once, with no attack time.
    EXPECT_NEAR (peak.process (0, view (constant (0.5f, 1))), halfDb, 1.0e-5);

    // 20 / ln 10 dB per 300 ms time constant.
    const auto dbPerTimeConstant = 20.0 / std::numbers::ln10;
    // 0.3 × 48000 = 14400 samples per release time constant; 20 / ln 10 ≈ 8.69 dB of fall per such
    // span.
    const auto releaseSamples = static_cast<std::size_t> (0.3 * rate);
    const auto silence = constant (0.0f, releaseSamples);

    // After one span of silence the reading is -6.02 − 8.69 ≈ -14.71 dB, and after two it is about
    // -23.39 dB.
    EXPECT_NEAR (peak.process (0, view (silence)), halfDb - dbPerTimeConstant, 1.0e-3);
    EXPECT_NEAR (peak.process (0, view (silence)), halfDb - 2.0 * dbPerTimeConstant, 1.0e-3);

    // A smaller sample leaves the envelope to its release; a larger one is taken at once.
    const auto before = static_cast<double> (peak.levelDb (0));
    // 0.01 (-40 dB) is below the envelope of about -23.4 dB, so it has no effect and this one
    // sample only releases, by 8.69 / 14400 dB.
    EXPECT_NEAR (peak.process (0, view (constant (0.01f, 1))), before - dbPerTimeConstant / static_cast<double> (releaseSamples), 1.0e-5);
    // A negative sample counts by its magnitude: -0.9 is taken at once as 20·log10(0.9).
    EXPECT_NEAR (peak.process (0, view (constant (-0.9f, 1))), 20.0 * std::log10 (0.9), 1.0e-5);
}

TEST (LevelDetector, WindowsBelowATenthOfAMillisecondBehaveLikeATenth)
{
    // Seeded noise, so the reference run and each test run see identical input.
    const auto input = vr::test::noise (17, 0.7f, 2000);

    LevelDetector reference;
    reference.prepare (rate, 512, 1);
    reference.setWindowMs (0.1);

    std::vector<float> expected;
    for (const auto x : input)
        expected.push_back (reference.processSample (0, x));

    // Zero, too short and negative windows must give the same output, bit for bit, as 0.1 ms.
    for (const auto windowMs : { 0.0, 0.05, -10.0 })
    {
        SCOPED_TRACE (testing::Message() << "window " << windowMs << " ms");
        LevelDetector level;
        level.prepare (rate, 512, 1);
        level.setWindowMs (windowMs);

        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (level.processSample (0, input[i]), expected[i]) << "sample " << i;
    }
}

TEST (LevelAndPeakDetector, ChannelsAreIndependent)
{
    // The two noise signals differ by 20 dB in amplitude.
    const auto quiet = vr::test::noise (3, 0.1f, 4800);
    const auto loud = vr::test::noise (4, 1.0f, 4800);

    LevelDetector monoLevel;
    monoLevel.prepare (rate, 512, 1);
    PeakDetector monoPeak;
    monoPeak.prepare (rate, 512, 1);
    // A one-channel detector fed the quiet noise gives the value that channel 0 of the two-channel
    // detector must match exactly.
    monoLevel.process (0, view (quiet));
    monoPeak.process (0, view (quiet));

    LevelDetector level;
    level.prepare (rate, 512, 2);
    PeakDetector peak;
    peak.prepare (rate, 512, 2);
    level.process (0, view (quiet));
    peak.process (0, view (quiet));

    const auto levelBefore = level.levelDb (0);
    const auto peakBefore = peak.levelDb (0);
    level.process (1, view (loud));
    peak.process (1, view (loud));

    EXPECT_EQ (level.levelDb (0), levelBefore);
    EXPECT_EQ (peak.levelDb (0), peakBefore);
    EXPECT_EQ (level.levelDb (0), monoLevel.levelDb (0));
    EXPECT_EQ (peak.levelDb (0), monoPeak.levelDb (0));
    // Channel 1 took the loud noise and reads well above channel 0, so its input was really
    // processed.
    EXPECT_GT (level.levelDb (1), levelBefore + 15.0f);
}

TEST (LevelDetector, ChangingTheWindowKeepsTheAccumulatedLevel)
{
    LevelDetector level;
    level.prepare (rate, 512, 1);
    level.setWindowMs (100.0);
    // 1 s of 0.5 is 10 time constants at 100 ms, close to a mean square of 0.25.
    level.process (0, view (constant (0.5f, 48000)));

    const auto before = level.levelDb (0);
    level.setWindowMs (10.0);
    EXPECT_EQ (level.levelDb (0), before);

    // From there it decays with the new time constant: a factor e in mean square per 10 ms.
    const auto tenMs = static_cast<std::size_t> (0.01 * rate);
    // 10 ms is 480 samples; a fall in mean square by a factor e is 10 / ln 10 ≈ 4.34 dB.
    EXPECT_NEAR (level.process (0, view (constant (0.0f, tenMs))), static_cast<double> (before) - 10.0 / std::numbers::ln10, 1.0e-3);
}

TEST (LevelDetector, BlockAndSampleProcessingAgreeExactly)
{
    const auto input = vr::test::speechLike (11, rate, 24000);

    LevelDetector bySample;
    bySample.prepare (rate, 512, 1);
    bySample.setWindowMs (30.0);
    LevelDetector byBlock;
    byBlock.prepare (rate, 512, 1);
    byBlock.setWindowMs (30.0);

    std::size_t position = 0;
    // Block sizes around 32, plus larger ones; each is used up to 8 times. 8 × 1609 = 12872
    // samples fits within the 24000 input.
    for (const auto blockSize : { 1u, 31u, 32u, 33u, 1000u, 512u })
    {
        for (std::size_t n = 0; n < 8 && position + blockSize <= input.size(); ++n)
        {
            float last = 0.0f;
            for (std::size_t i = 0; i < blockSize; ++i)
                last = bySample.processSample (0, input[position + i]);

            // Exact equality: a block call has to give the same float as feeding its samples one
            // by one.
            ASSERT_EQ (byBlock.process (0, std::span<const float> (input.data() + position, blockSize)), last)
                << "block of " << blockSize << " at sample " << position;
            position += blockSize;
        }
    }
}
