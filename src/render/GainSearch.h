#pragma once

#include <optional>

namespace vr::render
{

// The one gain that brings a ridden file to a loudness target once the true-peak limiter has held
// its peaks. The limiter takes a little loudness where it works, the more the higher the gain, so
// each measurement of a delivered result gives the next gain along the secant through the last two
// (the first assumes the loudness follows the gain one for one, as it does where nothing is
// limited).
class GainSearch
{
public:
    GainSearch (double rideLufs, double targetLufs) noexcept;

    [[nodiscard]] double firstGainDb() const noexcept { return linearGainDb; }
    [[nodiscard]] bool isMet (double deliveredLufs) const noexcept;

    // The gain to try after gainDb delivered deliveredLufs; empty when the target would need the
    // limiter to take more than maxLimiterShareDb, or after maxMeasurements.
    [[nodiscard]] std::optional<double> next (double gainDb, double deliveredLufs) noexcept;

    static constexpr double toleranceLu = 0.05;
    // The most loudness the limiter may take away for the target: beyond it the peaks would be
    // squashed audibly, so the render refuses instead.
    static constexpr double maxLimiterShareDb = 6.0;
    static constexpr int maxMeasurements = 4;

private:
    double targetLufs;
    double linearGainDb;
    double previousGainDb = 0.0;
    double previousLufs;
    int measurements = 0;
};

} // namespace vr::render
