// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LevelDetector.h"

#include "SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

namespace
{
// A mean square of 1e-12 is -120 dB, so values at or below it report floorDb and silence never
// reaches log10 (0).
constexpr double meanSquareFloor = 1.0e-12;
constexpr float floorDb = -120.0f;
} // namespace

float LevelDetector::meanSquareToDb (double value) noexcept
{
    return value > meanSquareFloor ? static_cast<float> (10.0 * std::log10 (value)) : floorDb;
}

void LevelDetector::prepare (double newSampleRate, std::size_t, std::size_t numChannels)
{
    sampleRate = newSampleRate;
    // One mean square per channel, all starting at 0, which reads as -120 dB; channel indexes must
    // stay below this count.
    meanSquare.assign (numChannels, 0.0);
    updateCoefficient();
}

void LevelDetector::setWindowMs (double ms) noexcept
{
    // Called for every block; the exponential is only worth recomputing on a change.
    if (ms == windowMs)
        return;

    windowMs = ms;
    updateCoefficient();
}

void LevelDetector::reset() noexcept
{
    std::fill (meanSquare.begin(), meanSquare.end(), 0.0);
}

void LevelDetector::updateCoefficient() noexcept
{
    // A one-pole smoother with c = 1 - exp(-1 / (T·fs)), where the window is held at 0.1 ms or
    // more. For 300 ms at 48 kHz, T·fs = 14400 and c ≈ 6.94e-5.
    coefficient = 1.0 - std::exp (-1.0 / (std::max (windowMs * 0.001, 1.0e-4) * sampleRate));
}

float LevelDetector::processSample (std::size_t channel, float x) noexcept
{
    auto& state = meanSquare[channel];
    state = step (state, finiteOrSilence (x), coefficient);
    return meanSquareToDb (state);
}

float LevelDetector::process (std::size_t channel, std::span<const float> samples) noexcept
{
    // The loop advances a local copy, which is stored back after the loop so the next block
    // continues from it.
    auto state = meanSquare[channel];
    const auto c = coefficient;

    for (const auto x : samples)
        state = step (state, finiteOrSilence (x), c);

    meanSquare[channel] = state;
    return meanSquareToDb (state);
}

float LevelDetector::levelDb (std::size_t channel) const noexcept
{
    // Reads the current level without advancing the detector.
    return meanSquareToDb (meanSquare[channel]);
}

} // namespace vr::dsp
