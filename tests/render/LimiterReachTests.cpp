// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LimiterReach.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

struct Update
{
    float reductionDb, peakDb;
};

struct ReachCase
{
    const char* what;
    std::vector<Update> updates;
    double gainDb, ceilingDb, deepestDb;
};

} // namespace

// The plug-in's limiter holds a peak at its ceiling, where the delivery's gain may push it over the
// delivery's ceiling again: on that peak the two reductions add up; on different peaks they do not.
TEST (LimiterReach, AddsTheTwoLimitersOnlyWhereTheyMeetTheSamePeak)
{
    const std::vector<ReachCase> cases {
        { "both on one peak", { { -4.0f, -1.0f }, { 0.0f, -6.0f } }, 3.0, -1.0, 7.0 },
        { "each on its own peak", { { -4.0f, -9.0f }, { 0.0f, -1.0f } }, 3.0, -1.0, 4.0 },
        { "the delivery lowering the peaks", { { -2.0f, -1.0f }, { 0.0f, -3.0f } }, -3.0, -1.0, 2.0 },
        { "no limiting", { { 0.0f, -12.0f } }, 6.0, -1.0, 0.0 },
        { "an unbounded reduction kept as the deepest step", { { -std::numeric_limits<float>::infinity(), -1.0f } }, 0.0, -1.0, 48.0 },
    };

    for (const auto& c : cases)
    {
        vr::render::LimiterReach reach;

        for (const auto& update : c.updates)
            reach.add (update.reductionDb, update.peakDb);

        EXPECT_NEAR (reach.deepestDb (c.gainDb, c.ceilingDb), c.deepestDb, 1.0e-6) << c.what;
    }
}
