/*
 * Finds the gain by secant steps. The constructor starts at the one-for-one gain and takes the
 * ride itself as the first previous point. Each call to next takes the gain just tried and what it
 * delivered, then keeps that pair as the previous point for the following slope.
 */
#include "GainSearch.h"

#include <algorithm>
#include <cmath>

namespace vr::render
{

GainSearch::GainSearch (double rideLufs, double target) noexcept
    : targetLufs (target), linearGainDb (target - rideLufs), previousLufs (rideLufs)
{
}

bool GainSearch::isMet (double deliveredLufs) const noexcept
{
    return std::abs (targetLufs - deliveredLufs) <= toleranceLu;
}

std::optional<double> GainSearch::next (double gainDb, double deliveredLufs) noexcept
{
    const auto missing = targetLufs - deliveredLufs;
    const auto ceilingGainDb = linearGainDb + maxLimiterShareDb;

    // The count rises before the check, so the fourth call is always empty and at most three
    // further gains are proposed. The search also stops when the gain is already at the cap and
    // the result is still too quiet.
    if (++measurements >= maxMeasurements || (gainDb >= ceilingGainDb && missing > 0.0))
        return std::nullopt;

    const auto slope = (deliveredLufs - previousLufs) / (gainDb - previousGainDb);
    previousGainDb = gainDb;
    previousLufs = deliveredLufs;
    // Clamping the slope to 0.2–1 keeps each step between one and five times the miss. A slope
    // that is not finite (from equal gains) counts as 1.
    return std::min (gainDb + missing / std::clamp (std::isfinite (slope) ? slope : 1.0, 0.2, 1.0), ceilingGainDb);
}

} // namespace vr::render
