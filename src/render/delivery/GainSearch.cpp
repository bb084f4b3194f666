// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GainSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vr::render
{

GainSearch::GainSearch (double rideLufs, double target) noexcept
    : targetLufs (target), linearGainDb (target - rideLufs), previousLufs (rideLufs), lastLufs (rideLufs)
{
}

bool GainSearch::isMet (double deliveredLufs) const noexcept
{
    return std::abs (targetLufs - deliveredLufs) <= toleranceLu;
}

void GainSearch::record (double gainDb, double deliveredLufs) noexcept
{
    previousGainDb = std::exchange (lastGainDb, gainDb);
    previousLufs = std::exchange (lastLufs, deliveredLufs);
    ++measurements;
}

std::optional<double> GainSearch::next() const noexcept
{
    const auto missing = targetLufs - lastLufs;
    const auto ceilingGainDb = linearGainDb + maxLimiterShareDb;

    if (measurements >= maxMeasurements || (lastGainDb >= ceilingGainDb && missing > 0.0))
        return std::nullopt;

    // The model holds while the limiter's share is small; the floor keeps a large one from sending
    // the gain far past the target.
    const auto slope = measurements == 1 ? std::max (0.5, 1.0 - lossGrowthPerDb * (targetLufs - linearGainDb + lastGainDb - lastLufs))
                                         : (lastLufs - previousLufs) / (lastGainDb - previousGainDb);
    return std::min (lastGainDb + missing / std::clamp (std::isfinite (slope) ? slope : 1.0, 0.2, 1.0), ceilingGainDb);
}

} // namespace vr::render
