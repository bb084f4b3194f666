// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Bloom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vr::dsp
{

namespace
{
// Fixed tuning of the harmonic stage; only the mix varies at run time.
constexpr double lowPassFrequencyHz = 10000.0;
constexpr double butterworthQ = 0.7071067811865475;
constexpr double attackSeconds = 0.001;
constexpr double releaseSeconds = 0.05;
constexpr double dcBlockerFrequencyHz = 10.0;
} // namespace

void Bloom::prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels)
{
    lowPass.prepare (sampleRate, maxBlockSize, numChannels);
    lowPass.setLowPass (lowPassFrequencyHz, butterworthQ);
    // One-pole coefficients 1 − e^{−1/(τ·fs)}: at 48 kHz the 1 ms attack gives ≈ 0.0206 and the 50
    // ms release ≈ 0.000416.
    attackCoefficient = 1.0 - std::exp (-1.0 / (attackSeconds * sampleRate));
    releaseCoefficient = 1.0 - std::exp (-1.0 / (releaseSeconds * sampleRate));
    // The DC blocker's pole: e^{−2π·10/48000} ≈ 0.99869 at 48 kHz.
    dcCoefficient = std::exp (-2.0 * std::numbers::pi * dcBlockerFrequencyHz / sampleRate);
    // Bounds the division when the envelope falls towards zero in silence.
    envelopeFloor = 0.01;
    channels.assign (numChannels, ChannelState {});
}

void Bloom::reset() noexcept
{
    lowPass.reset();
    std::fill (channels.begin(), channels.end(), ChannelState {});
}

float Bloom::processSample (std::size_t channel, float x, float mix) noexcept
{
    auto& state = channels[channel];

    const auto y = static_cast<double> (lowPass.processSample (channel, x));
    const auto a = std::abs (y);
    // The envelope rises with the fast coefficient and falls with the slow one.
    state.envelope += (a - state.envelope) * (a > state.envelope ? attackCoefficient : releaseCoefficient);

    // Dividing by the envelope makes the harmonic follow the amplitude linearly, not quadratically.
    const auto q = y * y / std::max (state.envelope, envelopeFloor);
    // First-order DC blocker: the difference of successive squares plus the decayed last output
    // strips the constant half of y², leaving the 2f component.
    const auto h = q - state.lastSquare + dcCoefficient * state.lastOutput;
    state.lastSquare = q;
    state.lastOutput = h;

    // Even at mix 0, the low-pass, envelope and blocker states advance, so raising the mix later
    // starts from current history.
    return x + static_cast<float> (static_cast<double> (mix) * h);
}

} // namespace vr::dsp
