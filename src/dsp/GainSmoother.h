// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vr::dsp
{

// Rate-limits the ride gain (cuts at twice the set speed) and rounds off the corners with a
// 50 ms one-pole stage. A gain played back from automation was smoothed when it was recorded, so
// it only has its jumps limited, without the delay a second smoothing would add.
class GainSmoother
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;
    void reset (float gainDb) noexcept;

    // Advances numSamples samples towards targetDb; returns the smoothed gain in dB.
    float process (float targetDb, float speedDbPerSecond, std::size_t numSamples) noexcept;

    // Advances numSamples samples towards a played-back gain, moving at most
    // playbackSlewDbPerSecond; returns the gain in dB. Leaves both stages at that gain, so that
    // process() carries on from it without a jump.
    float follow (float targetDb, std::size_t numSamples) noexcept;

    // Faster than any recorded ride moves (twice the fastest speed, 50 dB/s), slow enough that a
    // step in a lane becomes a ramp of tens of milliseconds instead of a click.
    static constexpr float playbackSlewDbPerSecond = 500.0f;

    [[nodiscard]] float getRampDb() const noexcept { return rampDb; }
    [[nodiscard]] float getSmoothedDb() const noexcept { return smoothedDb; }

private:
    double sampleRate = 44100.0;
    float rampDb = 0.0f;
    float smoothedDb = 0.0f;
};

} // namespace vr::dsp
