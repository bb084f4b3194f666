// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LookaheadDelay.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

using vr::dsp::LookaheadDelay;

namespace
{
// Runs a whole signal through one channel in blocks of blockSize.
std::vector<float> runInBlocks (LookaheadDelay& delay, std::size_t channel, std::vector<float> signal, std::size_t blockSize)
{
    // Processes the copy in place, one block at a time, and returns it. The last block is shorter
    // when the length is not a multiple of the block size: 12000 samples in blocks of 512 end with
    // a block of 224.
    for (std::size_t start = 0; start < signal.size(); start += blockSize)
    {
        const auto n = std::min (blockSize, signal.size() - start);
        delay.process (channel, std::span<float> (signal.data() + start, n));
    }
    return signal;
}

// Distinct non-zero values, so any misplaced read shows.
std::vector<float> counting (std::size_t n, float offset)
{
    std::vector<float> v (n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = offset + static_cast<float> (i + 1);
    return v;
}
} // namespace

TEST (LookaheadDelay, DelaysByWholeSamplesWithZerosFirst)
{
    struct Case
    {
        std::size_t delaySamples;
        std::size_t blockSize;
    };

    // Covers no delay, one-sample blocks, a delay longer than the block (7 in blocks of 5) and
    // delays near the prepared maximum. By the clamping test's rule that maximum is 48000 * 0.1 =
    // 4800 samples, so no case is clamped.
    const Case cases[] = { { 0, 64 }, { 0, 1 }, { 1, 64 }, { 7, 5 }, { 480, 512 }, { 480, 1 }, { 4410, 512 }, { 4410, 4800 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "delay " << c.delaySamples << ", blocks of " << c.blockSize);
        LookaheadDelay delay;
        delay.prepare (48000.0, c.blockSize, 2, 0.1);
        delay.setDelaySamples (c.delaySamples);
        ASSERT_EQ (delay.getDelaySamples(), c.delaySamples);

        const auto left = counting (12000, 0.0f);
        const auto right = counting (12000, 100000.0f);

        // Twice, with a reset between: reset brings back the leading zeros.
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE (testing::Message() << "pass " << pass);
            // Channel 0 is run to its end before channel 1 starts, so each channel must keep its
            // own history apart from the other.
            const auto outLeft = runInBlocks (delay, 0, left, c.blockSize);
            const auto outRight = runInBlocks (delay, 1, right, c.blockSize);

            for (std::size_t i = 0; i < left.size(); ++i)
            {
                const auto expectedLeft = i < c.delaySamples ? 0.0f : left[i - c.delaySamples];
                const auto expectedRight = i < c.delaySamples ? 0.0f : right[i - c.delaySamples];
                // Exact comparison: a whole-sample delay has to copy values unchanged, with no
                // interpolation.
                ASSERT_EQ (outLeft[i], expectedLeft) << "sample " << i;
                ASSERT_EQ (outRight[i], expectedRight) << "sample " << i;
            }

            delay.reset();
        }
    }
}

TEST (LookaheadDelay, RequestsAreClampedToThePreparedMaximum)
{
    LookaheadDelay delay;
    delay.prepare (44100.0, 512, 1, 0.1);
    EXPECT_EQ (delay.getMaxDelaySamples(), 4410u);

    delay.setDelaySamples (5000);
    EXPECT_EQ (delay.getDelaySamples(), 4410u);

    std::vector<float> impulse (6000, 0.0f);
    impulse[0] = 1.0f;
    const auto out = runInBlocks (delay, 0, impulse, 512);
    // The impulse at sample 0 is the only 1.0f, so its index in the output is the delay actually
    // applied.
    EXPECT_EQ (std::find (out.begin(), out.end(), 1.0f) - out.begin(), 4410);

    // A smaller maximum clamps the delay already set.
    delay.prepare (44100.0, 512, 1, 0.05);
    // 44100 * 0.05 = 2205, and the 4410 set earlier is cut down to it by prepare alone, without a
    // new setDelaySamples call.
    EXPECT_EQ (delay.getMaxDelaySamples(), 2205u);
    EXPECT_EQ (delay.getDelaySamples(), 2205u);
}

TEST (LookaheadDelay, ChangingTheDelayMovesTheReadPositionAtOnce)
{
    LookaheadDelay delay;
    delay.prepare (48000.0, 200, 1, 0.1);
    delay.setDelaySamples (10);

    const auto input = counting (400, 0.0f);
    auto signal = input;

    // Each stretch: delay to set before it, then its length.
    struct Stretch
    {
        std::size_t delaySamples;
        std::size_t length;
    };
    // The lengths add up to the 400 input samples, and each one fits in the prepared block of 200.
    const Stretch stretches[] = { { 10, 100 }, { 4, 50 }, { 30, 64 }, { 0, 20 }, { 13, 166 } };

    std::size_t start = 0;
    for (const auto& s : stretches)
    {
        delay.setDelaySamples (s.delaySamples);
        delay.process (0, std::span<float> (signal.data() + start, s.length));

        for (auto i = start; i < start + s.length; ++i)
            ASSERT_EQ (signal[i], i < s.delaySamples ? 0.0f : input[i - s.delaySamples]) << "delay " << s.delaySamples << ", sample " << i;

        start += s.length;
    }
    ASSERT_EQ (start, input.size());
}
