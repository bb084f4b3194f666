// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LimiterReach.h"

#include <algorithm>
#include <cmath>

namespace vr::render
{

void LimiterReach::add (float reductionDb, float peakDb) noexcept
{
    // Bounded before the conversion: an infinite reduction joins the last step, a NaN the first.
    constexpr auto deepestStep = static_cast<float> (steps - 1) * stepDb;
    // The depth is the reduction as a positive number, bounded to 0 through 48 dB: a reduction of
    // -3.1 dB gives 3.1, -60 dB gives 48, and a positive value gives 0.
    const auto depth = reductionDb < -deepestStep ? deepestStep : reductionDb < 0.0f ? -reductionDb
                                                                                     : 0.0f;
    // A step holds depths up to its own multiple of 0.25 dB: 3.1 / 0.25 = 12.4, which rounds up to
    // step 13, and 48 goes to step 192, the last.
    auto& step = byReduction[static_cast<std::size_t> (std::ceil (depth / stepDb))];
    step.used = true;
    step.deepestDb = std::max (step.deepestDb, depth);
    step.highestPeakDb = std::max (step.highestPeakDb, peakDb);
}

double LimiterReach::deepestDb (double gainDb, double ceilingDb) const noexcept
{
    // With no updates added, every step is unused and the reach stays 0.
    double deepest = 0.0;

    for (const auto& step : byReduction)
        if (step.used)
            deepest = std::max (deepest, step.deepestDb + std::max (0.0, step.highestPeakDb + gainDb - ceilingDb));

    return deepest;
}

} // namespace vr::render
