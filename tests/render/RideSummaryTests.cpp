// SPDX-License-Identifier: AGPL-3.0-or-later
// The render's report and plot are gathered in structures that do not grow with the file; here
// they are held against the same figures computed from every value kept.
#include "LevelHistogram.h"
#include "RideColumns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using vr::dsp::RiderEngine;
using vr::render::LevelHistogram;
using vr::render::RideColumns;

namespace
{
double nearestRank (std::vector<double> levels, double p)
{
    std::sort (levels.begin(), levels.end());
    return levels[static_cast<std::size_t> (std::lround (p * static_cast<double> (levels.size() - 1)))];
}

// The plot's columns from the whole ride at once: each column's loudest input and output (the
// input with the gain delay updates later, the last one past the end) and mean target and gain.
std::vector<RideColumns::Column> columnsOfWholeRide (const std::vector<RiderEngine::Observation>& ride, std::size_t delay,
                                                     double extraGainDb)
{
    const auto count = std::min (RideColumns::maxColumns, ride.size());
    std::vector<RideColumns::Column> columns;

    for (std::size_t c = 0; c < count; ++c)
    {
        const auto from = c * ride.size() / count, to = std::max (from + 1, (c + 1) * ride.size() / count);
        RideColumns::Column column;
        double targets = 0.0, gains = 0.0;

        for (auto i = from; i < to; ++i)
        {
            column.input = std::max (column.input, static_cast<double> (ride[i].inputDb));
            const auto reached = ride[std::min (i + delay, ride.size() - 1)].gainDb;
            column.output = std::max (column.output, static_cast<double> (ride[i].inputDb + reached) + extraGainDb);
            targets += ride[i].targetDb;
            gains += ride[i].gainDb;
        }

        column.target = targets / static_cast<double> (to - from);
        column.gain = gains / static_cast<double> (to - from);
        columns.push_back (column);
    }

    return columns;
}
} // namespace

TEST (LevelHistogram, PercentilesLieWithinHalfAStepOfTheSortedLevels)
{
    std::mt19937 random (7);
    struct Case
    {
        const char* name;
        std::size_t count;
        double low, high;
    };

    for (const auto& [name, count, low, high] : { Case { "speech levels", 9000, -45.0, -12.0 },
                                                  Case { "a narrow band", 5000, -20.004, -19.996 },
                                                  Case { "past both ends", 300, -140.0, 40.0 },
                                                  Case { "one window", 1, -23.456, -23.456 },
                                                  Case { "two windows", 2, -30.0, -10.0 } })
    {
        std::uniform_real_distribution<double> level (low, high);
        std::vector<double> levels;
        LevelHistogram histogram;

        for (std::size_t i = 0; i < count; ++i)
        {
            levels.push_back (std::clamp (level (random), -120.0, 30.0));
            histogram.add (levels.back());
        }

        for (const auto p : { 0.0, 0.1, 0.5, 0.9, 1.0 })
            EXPECT_NEAR (histogram.percentile (p), nearestRank (levels, p), 0.005 + 1.0e-9) << name << " at " << p;
    }

    EXPECT_EQ (LevelHistogram().percentile (0.5), -120.0);
}

TEST (RideColumns, StreamedColumnsAreThoseOfTheWholeRide)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> input (-70.0f, -5.0f), gain (-6.0f, 6.0f), target (-24.0f, -14.0f);
    struct Case
    {
        std::size_t updates, delay;
    };

    // Fewer updates than columns, exactly as many, many more that do not divide, a delay longer
    // than the ride, no delay.
    for (const auto& [updates, delay] : { Case { 1, 0 }, Case { 5, 3 }, Case { 1116, 153 }, Case { 2501, 153 }, Case { 20000, 0 },
                                          Case { 100, 400 } })
    {
        std::vector<RiderEngine::Observation> ride (updates);
        RideColumns streamed (updates, delay);

        for (std::size_t i = 0; i < updates; ++i)
        {
            ride[i] = { input (random), gain (random), target (random), 0.0f, 0.0f };
            streamed.add (i, ride[i]);
        }

        // The render's tail brings more updates: they reach neither the input's columns nor its outputs.
        streamed.add (updates, { 0.0f, 12.0f, 0.0f, 0.0f, 0.0f });

        const auto expected = columnsOfWholeRide (ride, delay, 3.7);
        const auto columns = streamed.finish (3.7);
        ASSERT_EQ (columns.size(), expected.size()) << updates << " updates";

        for (std::size_t c = 0; c < columns.size(); ++c)
        {
            EXPECT_EQ (columns[c].input, expected[c].input) << updates << " updates, column " << c;
            EXPECT_EQ (columns[c].output, expected[c].output) << updates << " updates, column " << c;
            EXPECT_EQ (columns[c].target, expected[c].target) << updates << " updates, column " << c;
            EXPECT_EQ (columns[c].gain, expected[c].gain) << updates << " updates, column " << c;
        }
    }
}
