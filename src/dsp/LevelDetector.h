// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vr::dsp
{

// Exponentially weighted mean-square meter, one state per channel, reported in dB (floor -120).
class LevelDetector
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);

    // Averaging time constant in ms; windows below 0.1 ms count as 0.1 ms. Keeps the running state.
    void setWindowMs (double ms) noexcept;
    void reset() noexcept;

    float processSample (std::size_t channel, float x) noexcept;
    float process (std::size_t channel, std::span<const float> samples) noexcept;

    [[nodiscard]] float levelDb (std::size_t channel) const noexcept;

    // Mean square to dB with the -120 dB floor.
    [[nodiscard]] static float meanSquareToDb (double meanSquare) noexcept;

    // The running state and one step of the recursion, for callers that fuse several stages into
    // one loop; the arithmetic is the same as processSample's.
    [[nodiscard]] double getCoefficient() const noexcept { return coefficient; }
    [[nodiscard]] double& meanSquareFor (std::size_t channel) noexcept { return meanSquare[channel]; }
    [[nodiscard]] double getMeanSquare (std::size_t channel) const noexcept { return meanSquare[channel]; }

    [[nodiscard]] static double step (double state, float x, double c) noexcept
    {
        const auto v = static_cast<double> (x);
        return state + (v * v - state) * c;
    }

private:
    void updateCoefficient() noexcept;

    double sampleRate = 44100.0;
    double windowMs = 100.0;
    double coefficient = 0.0;
    std::vector<double> meanSquare;
};

} // namespace vr::dsp
