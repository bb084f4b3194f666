// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LevelHistogram.h"

#include <algorithm>
#include <cmath>

namespace vr::render
{

// 150 dB in 0.01 dB steps is 15000 steps, plus one for the top edge: 15001 counts.
LevelHistogram::LevelHistogram() : counts (static_cast<std::size_t> (std::lround ((highestDb - lowestDb) / stepDb)) + 1) {}

void LevelHistogram::add (double db)
{
    // Levels outside the range are clamped to its ends. For example, -20.004 dB gives 9999.6,
    // which floors to step 9999, later reported as -20.005.
    const auto step = std::floor ((std::clamp (db, lowestDb, highestDb) - lowestDb) / stepDb);
    // The min keeps exactly +30 dB, which computes to step 15000, within the last count.
    ++counts[std::min (counts.size() - 1, static_cast<std::size_t> (step))];
    ++total;
}

double LevelHistogram::percentile (double p) const
{
    if (total == 0)
        return lowestDb;

    // Nearest rank: p = 0.9 over 11 levels gives rank 9 (zero-based).
    const auto rank = static_cast<std::size_t> (std::lround (p * static_cast<double> (total - 1)));
    std::size_t below = 0;

    for (std::size_t step = 0; step < counts.size(); ++step)
    {
        below += counts[step];

        // The floor is a level of its own (silence), reported as it is.
        if (below > rank)
            return step == 0 ? lowestDb : lowestDb + (static_cast<double> (step) + 0.5) * stepDb;
    }

    return highestDb;
}

} // namespace vr::render
