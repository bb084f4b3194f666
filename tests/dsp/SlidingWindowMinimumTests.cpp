// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SlidingWindowMinimum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using vr::dsp::SlidingWindowMinimum;

namespace
{
// The scan the class stands in for: a ring of W entries, filled with the initial value.
class BruteForceWindow
{
public:
    // The ring holds length entries, all starting at initialValue, so early minimums include the
    // initial fill until it has been overwritten. Length must be at least 1, because push takes
    // the position modulo the ring size.
    BruteForceWindow (std::size_t length, double initialValue) : ring (length, initialValue) {}

    // Returns the minimum after the last of n pushes. With n of zero it returns 0.0 and leaves the
    // ring untouched; the tests never use that return value.
    double pushRepeated (double value, std::size_t n)
    {
        auto minimum = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            minimum = push (value);
        return minimum;
    }

    // Overwrites the oldest entry, advances the position cyclically, then scans every entry. For
    // example, with W = 3 and a 1.0 fill, pushing 0.5 gives a ring of {0.5, 1, 1} and a minimum of
    // 0.5. After three more pushes of 0.8 the 0.5 has been overwritten and the minimum becomes
    // 0.8.
    double push (double value)
    {
        ring[position] = value;
        position = (position + 1) % ring.size();
        return *std::min_element (ring.begin(), ring.end());
    }

private:
    std::vector<double> ring;
    std::size_t position = 0;
};

using Generator = std::function<double (std::mt19937&, std::size_t)>;

struct Pattern
{
    const char* name;
    Generator next;
};

// Each generator gets the shared engine and the push index; only "ramps" uses the index.
const Pattern patterns[] = {
    { "uniform", [] (std::mt19937& g, std::size_t) { return std::uniform_real_distribution<double> (0.0, 2.0) (g); } },
    // Few distinct values: long runs of ties.
    { "three levels", [] (std::mt19937& g, std::size_t) { return std::array { 0.25, 0.5, 1.0 }[g() % 3]; } },
    // A limiter's required gains: mostly 1, now and then a dip.
    { "mostly one", [] (std::mt19937& g, std::size_t) { return g() % 50 == 0 ? std::uniform_real_distribution<double> (0.05, 1.0) (g) : 1.0; } },
    // Rising and falling ramps of random length, the worst cases for a monotonic queue.
    { "ramps", [] (std::mt19937& g, std::size_t i) {
         // Each 500 pushes form a segment, and the segment number picks a period from 1 to 300.
         // Even segments rise from 0 towards 1, and odd segments fall from 1 with a 0.001 jitter.
         // For example, i = 1000 is segment 2 with period 3 and phase 1/3, so it returns 0.333.
         const auto period = 1 + (i / 500) % 300;
         const auto phase = static_cast<double> (i % period) / static_cast<double> (period);
         return (i / 500) % 2 == 0 ? phase : 1.0 - phase + 1.0e-3 * static_cast<double> (g() % 2);
     } },
};
} // namespace

// The reference starts filled with 1.0, so this test also requires prepare to leave the window
// behaving as if it were filled with 1.0.
TEST (SlidingWindowMinimum, MatchesAFullScanOfTheWindow)
{
    // Lengths 1 to 3 cover the smallest windows, next to larger ones that the ramp periods do not
    // divide into neatly.
    const std::size_t lengths[] = { 1, 2, 3, 89, 97, 193 };
    const std::uint32_t seeds[] = { 1, 20240607 };

    for (const auto length : lengths)
        for (const auto& pattern : patterns)
            for (const auto seed : seeds)
            {
                SCOPED_TRACE (testing::Message() << "window " << length << ", " << pattern.name << ", seed " << seed);
                std::mt19937 generator (seed);
                SlidingWindowMinimum window;
                window.prepare (length);
                BruteForceWindow reference (length, 1.0);

                for (std::size_t i = 0; i < 20000; ++i)
                {
                    const auto value = pattern.next (generator, i);
                    // Exact equality is valid here, because the minimum is always one of the
                    // stored values and no arithmetic is done on it. ASSERT_EQ ends the test at
                    // the first mismatch.
                    ASSERT_EQ (window.push (value), reference.push (value)) << "push " << i << " of " << value;
                }
            }
}

// One window is reused through three resets without being prepared again. This checks that reset
// alone discards everything left in the window.
TEST (SlidingWindowMinimum, ResetRestoresTheInitialFill)
{
    const std::uint32_t seed = 99;
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> values (0.0, 1.0);

    for (const std::size_t length : { 1u, 2u, 97u })
    {
        SlidingWindowMinimum window;
        window.prepare (length);

        for (const auto initialValue : { 0.7, 0.01, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << "window " << length << ", initial " << initialValue << ", seed " << seed);

            // Leave small values behind that must not survive the reset.
            for (int i = 0; i < 150; ++i)
                window.push (values (generator) * 0.001);

            window.reset (initialValue);
            BruteForceWindow reference (length, initialValue);

            // This runs for three windows and more. For example, length 2 gives 16 pushes,
            // covering the period while the initial fill is still inside the window and the period
            // after it has been flushed out.
            for (std::size_t i = 0; i < 3 * length + 10; ++i)
            {
                const auto value = values (generator);
                ASSERT_EQ (window.push (value), reference.push (value)) << "push " << i;
            }
        }
    }
}

// Only the probe's result is compared, so pushRepeated must leave the same window state as n
// separate pushes.
TEST (SlidingWindowMinimum, RepeatedPushesEqualSinglePushes)
{
    const std::uint32_t seed = 4711;

    for (const std::size_t length : { 1u, 2u, 89u, 97u })
    {
        SCOPED_TRACE (testing::Message() << "window " << length << ", seed " << seed);
        std::mt19937 generator (seed);
        SlidingWindowMinimum window;
        window.prepare (length);
        BruteForceWindow reference (length, 1.0);

        // Runs of a repeated value (as a limiter at rest pushes 1.0), shorter and longer than the
        // window, between single pushes.
        for (int step = 0; step < 3000; ++step)
        {
            const auto value = std::array { 1.0, 0.5, 0.75, 0.25 }[generator() % 4];
            // Run lengths range from 0 to 3·length + 1. For length 89 that is 0 to 268, which
            // includes empty runs and runs longer than the window.
            const auto n = static_cast<std::size_t> (generator() % (3 * length + 2));
            window.pushRepeated (value, n);
            reference.pushRepeated (value, n);

            const auto probe = std::uniform_real_distribution<double> (0.0, 1.0) (generator);
            ASSERT_EQ (window.push (probe), reference.push (probe)) << "step " << step << ": " << n << " times " << value;
        }
    }
}
