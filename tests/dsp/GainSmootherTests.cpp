// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GainSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

using vr::dsp::GainSmoother;

namespace
{
constexpr double rate = 48000.0;
constexpr float speed = 40.0f;
constexpr std::size_t callSize = 32;
// Speed × call length / rate: the largest rise in one 32-sample call at 40 dB/s.
constexpr float risePerCall = 40.0f * 32.0f / 48000.0f; // 0.02667 dB
} // namespace

TEST (GainSmoother, RampRisesAtTheSetSpeedAndFallsAtTwiceIt)
{
    GainSmoother smoother;
    smoother.prepare (rate, 512);

    struct Leg
    {
        float targetDb;
        int calls;
        float expectedStepDb;
    };

    // Far targets, so the rate limit alone decides every step.
    const Leg legs[] = {
        { 100.0f, 100, risePerCall },
        { -100.0f, 200, -2.0f * risePerCall },
        { 100.0f, 50, risePerCall },
    };

    for (const auto& leg : legs)
    {
        SCOPED_TRACE (testing::Message() << "towards " << leg.targetDb << " dB");

        for (int call = 0; call < leg.calls; ++call)
        {
            const auto before = smoother.getRampDb();
            smoother.process (leg.targetDb, speed, callSize);
            ASSERT_NEAR (smoother.getRampDb() - before, leg.expectedStepDb, 2.0e-6f) << "call " << call;
        }
    }

    // Near the target the ramp lands on it exactly and stays.
    const auto ramp = smoother.getRampDb();
    // A 0.01 dB rise is under one call's limit of 0.0267 dB, and a 0.02 dB fall is under the
    // 0.0533 dB fall limit, so both are reached exactly.
    smoother.process (ramp + 0.01f, speed, callSize);
    EXPECT_EQ (smoother.getRampDb(), ramp + 0.01f);
    smoother.process (ramp - 0.02f, speed, callSize);
    EXPECT_EQ (smoother.getRampDb(), ramp - 0.02f);
}

TEST (GainSmoother, StepOfSixDecibelsTakesAboutAHundredAndFiftyMillisecondsAndTheOutputLagsFiftyBehind)
{
    GainSmoother smoother;
    smoother.prepare (rate, 512);
    smoother.reset (0.0f);

    int calls = 0;
    float previousSmoothed = 0.0f;
    // 6 dB at 40 dB/s is 150 ms = 7200 samples = 225 calls of 32. The cap of 1000 calls only stops
    // a smoother that never arrives.
    while (smoother.getRampDb() < 6.0f && calls < 1000)
    {
        const auto smoothed = smoother.process (6.0f, speed, callSize);
        // The returned value is the smoothed stage; it rises steadily and never gets ahead of the
        // ramp.
        ASSERT_EQ (smoothed, smoother.getSmoothedDb());
        ASSERT_GE (smoothed, previousSmoothed) << "call " << calls;
        ASSERT_LE (smoothed, smoother.getRampDb()) << "call " << calls;
        previousSmoothed = smoothed;
        ++calls;
    }

    EXPECT_NEAR (calls, 225, 1); // 150 ms of 32-sample calls
    EXPECT_EQ (smoother.getRampDb(), 6.0f);

    // Behind a steady ramp a 50 ms one-pole lags by about 50 ms (by 1 - e^-3 of that after 150 ms).
    const auto lagSeconds = (smoother.getRampDb() - smoother.getSmoothedDb()) / speed;
    EXPECT_NEAR (lagSeconds, 0.05 * (1.0 - std::exp (-3.0)), 0.002);

    // Then it settles on the ramp without overshoot.
    for (int call = 0; call < 1500; ++call)
        ASSERT_LE (smoother.process (6.0f, speed, callSize), 6.0f);
    EXPECT_NEAR (smoother.getSmoothedDb(), 6.0f, 1.0e-3f);
}

TEST (GainSmoother, ResetSetsBothStagesWithoutAGlide)
{
    GainSmoother smoother;
    smoother.prepare (rate, 512);
    // A step first, so that reset has a nonzero state to overwrite.
    smoother.process (6.0f, speed, callSize);
    smoother.reset (-3.0f);

    EXPECT_EQ (smoother.getRampDb(), -3.0f);
    EXPECT_EQ (smoother.getSmoothedDb(), -3.0f);
    // A target equal to the reset value produces no movement in either stage.
    EXPECT_EQ (smoother.process (-3.0f, speed, callSize), -3.0f);
}
