// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Biquad.h"

#include "SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vr::dsp
{

namespace
{
// The two quantities every cookbook design below needs, worked out once from frequency, Q and
// rate.
struct Angle
{
    double cosW0;
    double alpha;
};

// For example, 1 kHz at 48 kHz gives w0 = 0.1309 rad, so cosW0 ≈ 0.9914; with Q = 0.7071, alpha =
// sin(w0) / 1.414 ≈ 0.0923.
Angle angleFor (double frequency, double q, double sampleRate) noexcept
{
    const auto w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    return { std::cos (w0), std::sin (w0) / (2.0 * q) };
}
} // namespace

// The block size is ignored. Every channel's state restarts at zero, but the coefficients stay as
// they were designed for the old rate until a setter runs again.
void Biquad::prepare (double newSampleRate, std::size_t, std::size_t numChannels)
{
    sampleRate = newSampleRate;
    states.assign (numChannels, State {});
}

// Clears only the per-channel histories; the coefficients and the channel count are kept.
void Biquad::reset() noexcept
{
    std::fill (states.begin(), states.end(), State {});
}

void Biquad::setCoefficients (double newB0, double newB1, double newB2, double newA1, double newA2) noexcept
{
    b0 = newB0;
    b1 = newB1;
    b2 = newB2;
    a1 = newA1;
    a2 = newA2;
}

// Dividing all five by a0 leaves step with an implicit leading denominator coefficient of 1.
void Biquad::setNormalised (double newB0, double newB1, double newB2, double a0, double newA1, double newA2) noexcept
{
    setCoefficients (newB0 / a0, newB1 / a0, newB2 / a0, newA1 / a0, newA2 / a0);
}

// Unity gain at DC: at z = 1 both the numerator and the denominator sum to 2(1 − c).
void Biquad::setLowPass (double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (frequency, q, sampleRate);
    setNormalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighPass (double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (frequency, q, sampleRate);
    setNormalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// A is the square root of the linear gain, so +6 dB gives A ≈ 1.41. The full gain appears only at
// the centre frequency.
void Biquad::setPeaking (double frequency, double q, double gainDb) noexcept
{
    const auto [c, alpha] = angleFor (frequency, q, sampleRate);
    const auto A = std::pow (10.0, gainDb / 40.0);
    setNormalised (1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
}

void Biquad::setHighShelf (double frequency, double q, double gainDb) noexcept
{
    const auto [c, alpha] = angleFor (frequency, q, sampleRate);
    const auto A = std::pow (10.0, gainDb / 40.0);
    const auto twoRootAAlpha = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1.0) + (A - 1.0) * c + twoRootAAlpha),
                   -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                   A * ((A + 1.0) + (A - 1.0) * c - twoRootAAlpha),
                   (A + 1.0) - (A - 1.0) * c + twoRootAAlpha,
                   2.0 * ((A - 1.0) - (A + 1.0) * c),
                   (A + 1.0) - (A - 1.0) * c - twoRootAAlpha);
}

// The input passes through finiteOrSilence, is filtered in double against the channel's stored
// state, and is narrowed back to float.
float Biquad::processSample (std::size_t channel, float x) noexcept
{
    return static_cast<float> (step (getCoefficients(), states[channel], static_cast<double> (finiteOrSilence (x))));
}

// The coefficients and state are copied into locals for the loop, and the state is stored back
// once at the end.
void Biquad::process (std::size_t channel, std::span<float> samples) noexcept
{
    const auto c = getCoefficients();
    auto state = states[channel];

    for (auto& x : samples)
        x = static_cast<float> (step (c, state, static_cast<double> (finiteOrSilence (x))));

    states[channel] = state;
}

// Evaluates H at z = e^{jw}; the ratio of squared norms under 10·log10 gives the magnitude in dB.
double Biquad::magnitudeDb (double frequency) const noexcept
{
    const auto w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = std::polar (1.0, -2.0 * w);
    const auto numerator = b0 + b1 * z1 + b2 * z2;
    const auto denominator = 1.0 + a1 * z1 + a2 * z2;
    return 10.0 * std::log10 (std::norm (numerator) / std::norm (denominator));
}

} // namespace vr::dsp
