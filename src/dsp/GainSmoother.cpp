// SPDX-License-Identifier: AGPL-3.0-or-later
#include "GainSmoother.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

namespace
{
// The time constant of the corner-rounding one-pole.
constexpr float cornerTimeConstantSeconds = 0.05f;
}

void GainSmoother::prepare (double newSampleRate, std::size_t) noexcept
{
    sampleRate = newSampleRate;
    rampDb = 0.0f;
    smoothedDb = 0.0f;
}

void GainSmoother::reset (float gainDb) noexcept
{
    rampDb = gainDb;
    smoothedDb = gainDb;
}

float GainSmoother::process (float targetDb, float speedDbPerSecond, std::size_t numSamples) noexcept
{
    const auto dt = static_cast<float> (numSamples) / static_cast<float> (sampleRate);

    // At 10 dB/s and 480 samples at 48 kHz (dt 0.01 s), the ramp can fall 0.2 dB or rise 0.1 dB in
    // this call.
    const auto lo = rampDb - 2.0f * speedDbPerSecond * dt;
    const auto hi = rampDb + speedDbPerSecond * dt;
    rampDb = targetDb < lo ? lo : std::min (hi, targetDb);

    // The pole comes from dt, so one call per block moves as far as per-sample steps would: for dt
    // 0.01, a is about 0.82, and the gain closes about 18 % of its gap.
    const auto a = std::exp (dt / -cornerTimeConstantSeconds);
    smoothedDb = (rampDb - smoothedDb) * (1.0f - a) + smoothedDb;
    return smoothedDb;
}

float GainSmoother::follow (float targetDb, std::size_t numSamples) noexcept
{
    const auto maxStep = playbackSlewDbPerSecond * static_cast<float> (numSamples) / static_cast<float> (sampleRate);
    smoothedDb = std::clamp (targetDb, smoothedDb - maxStep, smoothedDb + maxStep);
    rampDb = smoothedDb;
    return smoothedDb;
}

} // namespace vr::dsp
