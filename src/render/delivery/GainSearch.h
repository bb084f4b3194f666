// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <optional>

namespace vr::render
{

// The one gain that brings a ridden file to a loudness target once the true-peak limiter has held
// its peaks. The limiter takes a little loudness where it works, the more the higher the gain, so
// each measurement of a delivered result gives the next gain along the secant through the last two.
// The first gain assumes the loudness follows the gain one for one, as it does where nothing is
// limited; the step after it takes the limiter's share to grow as an exponential of the gain.
class GainSearch
{
public:
    GainSearch (double rideLufs, double targetLufs) noexcept;

    [[nodiscard]] double firstGainDb() const noexcept { return linearGainDb; }
    [[nodiscard]] bool isMet (double deliveredLufs) const noexcept;

    // What a gain delivered.
    void record (double gainDb, double deliveredLufs) noexcept;

    // The gain to try after the last measurement; empty when the target would need the limiter to
    // take more than maxLimiterShareDb, or after maxMeasurements.
    [[nodiscard]] std::optional<double> next() const noexcept;

    static constexpr double toleranceLu = 0.05;
    // The most loudness the limiter may take away for the target: beyond it the peaks would be
    // squashed audibly, so the render refuses instead.
    static constexpr double maxLimiterShareDb = 6.0;
    static constexpr int maxMeasurements = 4;
    // How fast the limiter's share of a target grows, relative to itself, per dB of gain: measured
    // on speech ridden to -16 and -14 LUFS under -1 dBTP (1.0 and 0.6).
    static constexpr double lossGrowthPerDb = 0.8;

private:
    double targetLufs;
    double linearGainDb;
    // The last two measurements; before any, the ride itself at no gain.
    double previousGainDb = 0.0, previousLufs;
    double lastGainDb = 0.0, lastLufs;
    int measurements = 0;
};

} // namespace vr::render
