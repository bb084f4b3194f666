// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vr::dsp::GainComputer;

namespace
{
constexpr float floorDb = -120.0f;

// Baseline parameters for every test: target -18 dB, ±6 dB ranges, 1 dB tolerance, idle below -50
// dB and no drift back to unity while idle. Each test copies them and overrides only the fields it
// is probing.
GainComputer::Parameters defaults()
{
    GainComputer::Parameters p;
    p.targetDb = -18.0f;
    p.rangeUpDb = 6.0f;
    p.rangeDownDb = 6.0f;
    p.toleranceDb = 1.0f;
    p.idleThresholdDb = -50.0f;
    p.idleReturnSeconds = 0.0f;
    return p;
}
} // namespace

TEST (GainComputer, DesiredGainPutsTheLevelOnTargetWithinTheRanges)
{
    struct Case
    {
        float levelDb;
        float rangeUpDb;
        float rangeDownDb;
        float expectedDb;
    };

    // Desired gain is target minus level, clamped to the ranges: -21 dB gives -18 - (-21) = 3; -30
    // dB gives 12, clamped to +6 (or +9); -10 dB gives -8, clamped to -6 (or -2 with the narrow
    // cut range). With a current gain of 0, every error here is beyond the 1 dB tolerance, so none
    // of them is held.
    const Case cases[] = {
        { -24.0f, 6.0f, 6.0f, 6.0f },
        { -30.0f, 6.0f, 6.0f, 6.0f },  // limited to the boost range
        { -10.0f, 6.0f, 6.0f, -6.0f }, // limited to the cut range
        { -21.0f, 6.0f, 6.0f, 3.0f },
        { -14.5f, 6.0f, 6.0f, -3.5f },
        { -30.0f, 9.0f, 2.0f, 9.0f },
        { -10.0f, 9.0f, 2.0f, -2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.levelDb << ", ranges +" << c.rangeUpDb << "/-" << c.rangeDownDb);
        auto p = defaults();
        p.rangeUpDb = c.rangeUpDb;
        p.rangeDownDb = c.rangeDownDb;

        GainComputer computer;
        // Each case uses a fresh, prepared computer so that no idle or hold state carries over
        // from the case before.
        computer.prepare (48000.0, 512);
        // Arguments are the voice level, the second level (shown further down to drive the
        // music-aware target; here the floor), the current gain, the parameters and the block
        // length in samples.
        EXPECT_FLOAT_EQ (computer.process (c.levelDb, floorDb, 0.0f, p, 32), c.expectedDb);
    }
}

TEST (GainComputer, IdleThresholdHasThreeDecibelsOfHysteresis)
{
    auto p = defaults();
    const auto threshold = p.idleThresholdDb;
    // The current gain handed in; while idle with a return time of 0, process gives it back
    // unchanged.
    const auto held = 1.5f;

    GainComputer computer;
    computer.prepare (48000.0, 512);

    // Exactly at the threshold counts as active: the gain follows the error, not the hold.
    EXPECT_FLOAT_EQ (computer.process (threshold, floorDb, held, p, 32), 6.0f);
    EXPECT_FALSE (computer.isIdle());

    // At -60 dB the level is below the threshold, so the computer goes idle and returns the held
    // 1.5 dB instead of the clamped error.
    EXPECT_FLOAT_EQ (computer.process (threshold - 10.0f, floorDb, held, p, 32), held);
    EXPECT_TRUE (computer.isIdle());

    // Once idle, the level has to climb 3 dB above the threshold.
    EXPECT_FLOAT_EQ (computer.process (threshold + 2.9f, floorDb, held, p, 32), held);
    EXPECT_TRUE (computer.isIdle());
    EXPECT_FLOAT_EQ (computer.process (threshold + 3.0f, floorDb, held, p, 32), 6.0f);
    EXPECT_FALSE (computer.isIdle());

    // Active again, the plain threshold applies.
    EXPECT_FLOAT_EQ (computer.process (threshold + 0.5f, floorDb, held, p, 32), 6.0f);
    EXPECT_FALSE (computer.isIdle());

    // reset forgets the idle state.
    computer.process (threshold - 10.0f, floorDb, held, p, 32);
    computer.reset();
    EXPECT_FALSE (computer.isIdle());
    // -49 dB would keep an idle computer idle; getting 6 dB here shows that reset cleared the idle
    // state.
    EXPECT_FLOAT_EQ (computer.process (threshold + 1.0f, floorDb, held, p, 32), 6.0f);
}

TEST (GainComputer, DeadbandHoldsTheCurrentGainUpToAndIncludingTheTolerance)
{
    struct Case
    {
        float toleranceDb;
        float levelDb;
        float expectedDb; // the current gain of 0.75 dB when held
    };

    // Error is target minus level. -20 and -16 dB give |error| = 2, equal to the tolerance, so the
    // 0.75 dB passed in is returned. -20.5 dB gives 2.5, which passes through whole, not reduced
    // by the tolerance. With tolerance 0, only an error of exactly 0 holds.
    const Case cases[] = {
        { 2.0f, -20.0f, 0.75f }, // |error| == tolerance holds
        { 2.0f, -16.0f, 0.75f },
        { 2.0f, -20.5f, 2.5f },
        { 2.0f, -15.5f, -2.5f },
        { 0.0f, -18.0f, 0.75f }, // tolerance 0 holds only on target
        { 0.0f, -18.25f, 0.25f },
        { 0.0f, -17.75f, -0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tolerance " << c.toleranceDb << ", level " << c.levelDb);
        auto p = defaults();
        p.toleranceDb = c.toleranceDb;

        GainComputer computer;
        computer.prepare (48000.0, 512);
        EXPECT_FLOAT_EQ (computer.process (c.levelDb, floorDb, 0.75f, p, 32), c.expectedDb);
    }
}

TEST (GainComputer, IdleReturnDriftsToUnityAtTheSetPaceAndStopsThere)
{
    auto p = defaults();
    // With 6 dB ranges and a 3 s return time, an idle gain moves 2 dB/s: 2 × 32 / 48000 ≈ 0.001333
    // dB per 32-sample call.
    p.idleReturnSeconds = 3.0f;
    // Far below the -50 dB idle threshold, so every call is idle.
    const auto idleLevel = -80.0f;

    for (const auto startDb : { 0.01f, -0.01f })
    {
        SCOPED_TRACE (testing::Message() << "starting at " << startDb << " dB");
        GainComputer computer;
        computer.prepare (48000.0, 512);

        auto gain = startDb;
        int calls = 0;
        // The 100-call cap stops a gain that never reaches 0 from hanging the test.
        while (gain != 0.0f && calls < 100)
        {
            const auto next = computer.process (idleLevel, floorDb, gain, p, 32);
            ASSERT_LE (std::abs (next), std::abs (gain)) << "call " << calls;
            // The product with the start value is negative only if the gain crossed to the other
            // side of 0 dB.
            ASSERT_GE (next * startDb, 0.0f) << "overshot 0 dB at call " << calls;

            // The final step may be shorter, because the drift stops exactly at 0 rather than
            // passing it.
            if (next != 0.0f)
            {
                EXPECT_NEAR (std::abs (gain - next), 0.001333f, 1.0e-6f) << "call " << calls; // 2 dB/s
            }

            gain = next;
            ++calls;
        }

        EXPECT_EQ (gain, 0.0f);
        EXPECT_EQ (calls, 8); // 0.01 / 0.001333, rounded up
        // Once at unity, further idle calls keep it at exactly 0.
        EXPECT_EQ (computer.process (idleLevel, floorDb, gain, p, 32), 0.0f);
    }

    // A gain at the full range gets back to 0 dB in the set time: 3 s of 32-sample calls.
    GainComputer computer;
    computer.prepare (48000.0, 512);
    auto gain = -6.0f;
    int calls = 0;
    while (gain != 0.0f && calls < 10000)
    {
        gain = computer.process (idleLevel, floorDb, gain, p, 32);
        ++calls;
    }
    // 6 dB at 2 dB/s is 3 s, that is 3 × 48000 / 32 = 4500 calls; ±2 allows for rounding in the
    // accumulated steps.
    EXPECT_NEAR (calls, 4500, 2);

    // Without a return time the gain holds through the pause.
    p.idleReturnSeconds = 0.0f;
    // Same computer, still idle; with no return time the 4.25 dB is returned exactly, not drifted.
    EXPECT_EQ (computer.process (idleLevel, floorDb, 4.25f, p, 32), 4.25f);
}

TEST (GainComputer, MusicAwareTargetFollowsTheSidechainOnlyWhenActive)
{
    struct Case
    {
        float sensitivity;
        bool sidechainActive;
        float musicDb;
        float expectedTargetDb;
    };

    // With the sidechain active and a positive sensitivity, the target moves by sensitivity ×
    // (music − calibration): -18 + 0.5 × (-12 + 18) = -15, and -18 + 0.5 × (-30 + 18) = -24. When
    // inactive, or with a sensitivity of 0 or -1 in these cases, it stays at -18.
    const Case cases[] = {
        { 0.5f, true, -12.0f, -15.0f },
        { 0.5f, false, -12.0f, -18.0f },
        { 0.5f, true, -30.0f, -24.0f },
        { 0.0f, true, -12.0f, -18.0f },
        { -1.0f, true, -12.0f, -18.0f },
        { 1.0f, true, -18.0f, -18.0f }, // music at the calibration level
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << ", active " << c.sidechainActive
                                         << ", music " << c.musicDb);
        auto p = defaults();
        p.musicSensitivity = c.sensitivity;
        p.musicCalibrationDb = -18.0f;
        p.sidechainActive = c.sidechainActive;

        EXPECT_FLOAT_EQ (GainComputer::effectiveTargetDb (c.musicDb, p), c.expectedTargetDb);

        // The desired gain aims at the effective target.
        GainComputer computer;
        computer.prepare (48000.0, 512);
        p.toleranceDb = 0.0f;
        p.rangeUpDb = 20.0f;
        p.rangeDownDb = 20.0f;
        // Zero tolerance and 20 dB ranges leave the error unclamped: a level of -20 dB against a
        // target of -15 gives 5 dB, which is the target plus 20.
        EXPECT_FLOAT_EQ (computer.process (-20.0f, c.musicDb, 0.0f, p, 32), c.expectedTargetDb + 20.0f);
    }
}

TEST (GainComputer, BoostIsLimitedToTheHeadroomBelowTheCeiling)
{
    struct Case
    {
        float gainDb, peakDb, ceilingDb, trimDb, expectedDb;
    };

    // A boost is capped at ceiling − peak − trim, never below 0, and a cut passes through. For
    // example, -1 − (-4) − 0 = 3 caps 6 to 3; -1 − (-8) − 4 = 3 also caps to 3; a trim of -2
    // widens the headroom to 9, so 6 stands.
    const Case cases[] = {
        { 6.0f, -8.0f, -1.0f, 0.0f, 6.0f },
        { 6.0f, -4.0f, -1.0f, 0.0f, 3.0f },
        { 6.0f, 0.0f, -1.0f, 0.0f, 0.0f },   // never turned into a cut
        { -3.0f, 0.0f, -1.0f, 0.0f, -3.0f }, // a cut is never touched
        { 6.0f, -8.0f, -1.0f, 4.0f, 3.0f },  // the trim uses headroom too
        { 6.0f, -8.0f, -1.0f, -2.0f, 6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gain " << c.gainDb << ", peak " << c.peakDb << ", ceiling " << c.ceilingDb
                                         << ", trim " << c.trimDb);
        EXPECT_FLOAT_EQ (GainComputer::limitBoostToHeadroom (c.gainDb, c.peakDb, c.ceilingDb, c.trimDb), c.expectedDb);
    }
}

TEST (GainComputer, AnotherVoiceLeadingByMoreThanTheMarginHoldsTheRide)
{
    struct Step
    {
        float levelDb, otherDb;
        bool held;
    };

    // Target -18, tolerance 1, ranges 6: a ride that is free moves the held 1.5 dB.
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    // The cases show a margin of 12 dB: a voice 12.1 dB under the leader is held, one 11.9 dB
    // under is not. Once held, the voice is still held at 10 and 9.1 dB under and is released at
    // 8.9 dB, so release needs the gap to shrink below 9 dB. At -60 dB the voice is idle through
    // the -50 dB threshold and is not counted as held.
    const Case cases[] = {
        { "no other voice", { { -20.0f, floorDb, false }, { -40.0f, floorDb, false } } },
        { "bleed 22 dB under the voice that leads", { { -40.0f, -18.0f, true } } },
        { "two voices together", { { -25.0f, -18.0f, false }, { -18.0f, -22.0f, false } } },
        { "just past the margin", { { -30.1f, -18.0f, true } } },
        { "just inside the margin", { { -29.9f, -18.0f, false } } },
        { "held until the voice comes within the margin less the hysteresis",
          { { -40.0f, -18.0f, true }, { -28.0f, -18.0f, true }, { -27.1f, -18.0f, true }, { -26.9f, -18.0f, false } } },
        { "a voice that is quiet is idle for its own want of level", { { -60.0f, -18.0f, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GainComputer computer;
        computer.prepare (48000.0, 512);

        for (const auto& step : c.steps)
        {
            // The sixth argument is the level of the other voice; the floor means that no other
            // voice is present.
            const auto desired = computer.process (step.levelDb, floorDb, 1.5f, defaults(), 32, step.otherDb);
            EXPECT_EQ (computer.isHeldForOtherVoice(), step.held) << "level " << step.levelDb << ", other " << step.otherDb;

            if (step.held)
                EXPECT_FLOAT_EQ (desired, 1.5f);

            // A hold for another voice also reports idle, so the same return-to-unity path applies
            // to it.
            EXPECT_EQ (computer.isIdle(), step.held || step.levelDb < defaults().idleThresholdDb);
        }
    }
}

TEST (GainComputer, HeldForAnotherVoiceReturnsTowardsUnityAsIdleDoes)
{
    auto p = defaults();
    // 6 dB of range returned over 1 s gives a pace of 6 dB/s, so 4800 samples (0.1 s) move the
    // gain 0.6 dB.
    p.idleReturnSeconds = 1.0f;

    GainComputer computer;
    computer.prepare (48000.0, 512);

    // 6 dB per second over 4800 samples: 0.6 dB back towards 0.
    EXPECT_NEAR (computer.process (-40.0f, floorDb, 3.0f, p, 4800, -18.0f), 2.4f, 1.0e-5f);
    EXPECT_TRUE (computer.isHeldForOtherVoice());
}
