// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vr::dsp
{

// One second-order section in transposed direct form II: coefficients shared by all channels,
// one double-precision state per channel, single-precision samples.
class Biquad
{
public:
    struct State
    {
        double s1 = 0.0;
        double s2 = 0.0;
    };

    // Sizes the states; the owner designs the coefficients again after a change of rate.
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void reset() noexcept;

    // Coefficients already divided by a0.
    void setCoefficients (double b0, double b1, double b2, double a1, double a2) noexcept;

    // Audio EQ Cookbook designs; frequencies in Hz.
    void setLowPass (double frequency, double q) noexcept;
    void setHighPass (double frequency, double q) noexcept;
    void setPeaking (double frequency, double q, double gainDb) noexcept;
    void setHighShelf (double frequency, double q, double gainDb) noexcept;

    float processSample (std::size_t channel, float x) noexcept;
    void process (std::size_t channel, std::span<float> samples) noexcept;

    [[nodiscard]] double magnitudeDb (double frequency) const noexcept;

    struct Coefficients
    {
        double b0, b1, b2, a1, a2;
    };

    [[nodiscard]] Coefficients getCoefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] State& stateFor (std::size_t channel) noexcept { return states[channel]; }

    // One filter step on a state held by the caller, so several stages can share a loop.
    [[nodiscard]] static double step (const Coefficients& c, State& state, double x) noexcept
    {
        const auto y = c.b0 * x + state.s1;
        state.s1 = c.b1 * x - c.a1 * y + state.s2;
        state.s2 = c.b2 * x - c.a2 * y;
        return y;
    }

private:
    void setNormalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept;

    double sampleRate = 44100.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    std::vector<State> states;
};

} // namespace vr::dsp
