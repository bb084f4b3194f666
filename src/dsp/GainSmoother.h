#pragma once

#include <cstddef>

namespace vr::dsp
{

// Rate-limits the ride gain (cuts at twice the set speed) and rounds off the corners with a
// 50 ms one-pole stage.
class GainSmoother
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;
    void reset (float gainDb) noexcept;

    // Advances numSamples samples towards targetDb; returns the smoothed gain in dB.
    float process (float targetDb, float speedDbPerSecond, std::size_t numSamples) noexcept;

    [[nodiscard]] float getRampDb() const noexcept { return rampDb; }
    [[nodiscard]] float getSmoothedDb() const noexcept { return smoothedDb; }

private:
    double sampleRate = 44100.0;
    float rampDb = 0.0f;
    float smoothedDb = 0.0f;
};

} // namespace vr::dsp
