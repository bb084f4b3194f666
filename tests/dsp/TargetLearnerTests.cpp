// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TargetLearner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vr::dsp::TargetLearner;
using State = vr::dsp::TargetLearner::State;

namespace
{
// The number of samples each sub-block counts towards the learning duration.
constexpr std::size_t subBlock = 32;

// Adds active sub-blocks at a level until the learner is done; returns how many it took.
int feedUntilDone (TargetLearner& learner, float levelDb, int limit = 20000)
{
    // The limit stops the loop if the learner never finishes, in which case the returned count
    // equals the limit.
    int count = 0;
    while (learner.getState() == State::Learning && count < limit)
    {
        learner.addSubBlock (levelDb, true, subBlock);
        ++count;
    }
    return count;
}
} // namespace

TEST (TargetLearner, SixSecondsOfSingingTakeAWholeNumberOfSubBlocks)
{
    struct Case
    {
        double sampleRate;
        int subBlocks;
    };

    // At 48 kHz, 6 s is 288000 samples, exactly 9000 × 32. At 44.1 kHz, 8268 sub-blocks give
    // 264576 samples, which falls short, so the 8269th sub-block completes the run.
    const Case cases[] = { { 48000.0, 9000 }, { 44100.0, 8269 } }; // 264600 samples needed, 264608 counted

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz");
        TargetLearner learner;
        learner.prepare (c.sampleRate);
        learner.start (6.0);

        for (int i = 0; i < c.subBlocks - 1; ++i)
            learner.addSubBlock (-20.0f, true, subBlock);
        EXPECT_EQ (learner.getState(), State::Learning);
        EXPECT_LT (learner.getProgress(), 1.0f);

        learner.addSubBlock (-20.0f, true, subBlock);
        EXPECT_EQ (learner.getState(), State::Done);
        // Progress reaches exactly 1.0 once the learner is done, not merely close to it.
        EXPECT_EQ (learner.getProgress(), 1.0f);
    }
}

// In the mixed cases, -10 dB and -30 dB become powers of 0.1 and 0.001. Their mean is 0.0505, or
// -12.97 dB, so the learner must average power rather than decibels.
TEST (TargetLearner, LearnsThePowerMeanOfTheLevel)
{
    struct Case
    {
        const char* name;
        float firstHalfDb;
        float secondHalfDb;
        double expectedDb;
        double toleranceDb;
    };

    // The third case expects the same result as the second with the halves reversed, showing that
    // order does not matter. Its tolerance is looser because the expected value is rounded.
    const Case cases[] = {
        { "steady -20 dB", -20.0f, -20.0f, -20.0, 1.0e-4 },
        { "half -10, half -30", -10.0f, -30.0f, 10.0 * std::log10 ((0.1 + 0.001) / 2.0), 1.0e-3 }, // -12.97, not -20
        { "half -30, half -10", -30.0f, -10.0f, -12.97, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TargetLearner learner;
        learner.prepare (48000.0);
        learner.start (6.0);

        for (int i = 0; i < 4500; ++i)
            learner.addSubBlock (c.firstHalfDb, true, subBlock);
        // At 48 kHz the 6 s run is 9000 sub-blocks, so after 4500 the helper must need exactly
        // 4500 more.
        EXPECT_EQ (feedUntilDone (learner, c.secondHalfDb), 4500);
        EXPECT_NEAR (learner.getLearnedDb(), c.expectedDb, c.toleranceDb);
    }
}

TEST (TargetLearner, PausesAndNonFiniteLevelsNeitherCountNorMoveTheProgress)
{
    TargetLearner learner;
    learner.prepare (48000.0);
    EXPECT_EQ (learner.getProgress(), 0.0f);
    learner.start (6.0);
    EXPECT_EQ (learner.getProgress(), 0.0f);

    // Non-finite levels are passed in as active sub-blocks; they must be skipped as well as
    // inactive ones.
    const float ignored[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    // Loud pauses and garbage levels in between, which would pull the result up if they counted.
    for (int active = 0; active < 9000; ++active)
    {
        const auto progress = learner.getProgress();
        // Progress grows only with accepted sub-blocks, at active/9000.
        ASSERT_NEAR (progress, static_cast<float> (active) / 9000.0f, 1.0e-6f) << "after " << active << " active sub-blocks";

        // An inactive sub-block at -5 dB would raise the result if it were counted.
        learner.addSubBlock (-5.0f, false, subBlock);
        learner.addSubBlock (ignored[active % 3], true, subBlock);
        ASSERT_EQ (learner.getProgress(), progress) << "after " << active << " active sub-blocks";
        ASSERT_EQ (learner.getState(), State::Learning);

        learner.addSubBlock (-24.0f, true, subBlock);
    }

    EXPECT_EQ (learner.getState(), State::Done);
    // A result of -24 dB shows that neither the -5 dB pauses nor the non-finite levels entered the
    // mean.
    EXPECT_NEAR (learner.getLearnedDb(), -24.0f, 1.0e-4f);
}

TEST (TargetLearner, StartWhileLearningStartsOver)
{
    TargetLearner learner;
    learner.prepare (48000.0);
    learner.start (6.0);
    for (int i = 0; i < 5000; ++i)
        learner.addSubBlock (-6.0f, true, subBlock);

    // Restarting after 5000 of 9000 sub-blocks must drop both the count and the -6 dB material, so
    // a full 9000 are needed and the result is pure -30 dB.
    learner.start (6.0);
    EXPECT_EQ (learner.getState(), State::Learning);
    EXPECT_EQ (learner.getProgress(), 0.0f);
    EXPECT_EQ (feedUntilDone (learner, -30.0f), 9000);
    EXPECT_NEAR (learner.getLearnedDb(), -30.0f, 1.0e-4f);
}

TEST (TargetLearner, AcknowledgeOnlyLeavesDoneAndKeepsTheResult)
{
    TargetLearner learner;
    learner.prepare (48000.0);
    // -18 dB is the learned level after prepare, before any run has finished.
    EXPECT_EQ (learner.getLearnedDb(), -18.0f);

    learner.acknowledge();
    EXPECT_EQ (learner.getState(), State::Idle);

    // One second at 48 kHz is 1500 sub-blocks. Acknowledging after 100 of them must change neither
    // the state nor the progress.
    learner.start (1.0);
    for (int i = 0; i < 100; ++i)
        learner.addSubBlock (-22.0f, true, subBlock);
    const auto progress = learner.getProgress();
    learner.acknowledge();
    EXPECT_EQ (learner.getState(), State::Learning);
    EXPECT_EQ (learner.getProgress(), progress);

    feedUntilDone (learner, -22.0f);
    ASSERT_EQ (learner.getState(), State::Done);
    const auto learned = learner.getLearnedDb();
    EXPECT_NEAR (learned, -22.0f, 1.0e-4f);

    // Done ignores further material until it is left.
    learner.addSubBlock (0.0f, true, subBlock);
    EXPECT_EQ (learner.getLearnedDb(), learned);

    // Only an acknowledge from Done returns to Idle, and it resets progress while keeping the
    // learned level.
    learner.acknowledge();
    EXPECT_EQ (learner.getState(), State::Idle);
    EXPECT_EQ (learner.getProgress(), 0.0f);
    EXPECT_EQ (learner.getLearnedDb(), learned);

    // Idle does not learn either.
    learner.addSubBlock (0.0f, true, subBlock);
    EXPECT_EQ (learner.getState(), State::Idle);
    EXPECT_EQ (learner.getLearnedDb(), learned);
}

TEST (TargetLearner, CancelReturnsToIdleAndForgetsTheCount)
{
    TargetLearner learner;
    learner.prepare (48000.0);

    learner.start (6.0);
    for (int i = 0; i < 3000; ++i)
        learner.addSubBlock (-3.0f, true, subBlock);
    // The run is cancelled before finishing, so the learned level stays at the -18 dB default
    // instead of moving towards -3 dB.
    learner.cancel();
    EXPECT_EQ (learner.getState(), State::Idle);
    EXPECT_EQ (learner.getProgress(), 0.0f);
    EXPECT_EQ (learner.getLearnedDb(), -18.0f);

    // The cancelled material does not leak into the next run.
    learner.start (6.0);
    EXPECT_EQ (feedUntilDone (learner, -26.0f), 9000);
    EXPECT_NEAR (learner.getLearnedDb(), -26.0f, 1.0e-4f);

    // Cancel also leaves Done, keeping the learned level.
    learner.cancel();
    EXPECT_EQ (learner.getState(), State::Idle);
    EXPECT_NEAR (learner.getLearnedDb(), -26.0f, 1.0e-4f);

    // prepare returns to Idle from Learning.
    learner.start (6.0);
    // Preparing with a new rate while learning returns to Idle with zero progress.
    learner.prepare (44100.0);
    EXPECT_EQ (learner.getState(), State::Idle);
    EXPECT_EQ (learner.getProgress(), 0.0f);
}
