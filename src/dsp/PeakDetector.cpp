// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PeakDetector.h"

#include "SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

namespace
{
constexpr double amplitudeFloor = 1.0e-6;
constexpr float floorDb = -120.0f;
} // namespace

float PeakDetector::amplitudeToDb (double amplitude) noexcept
{
    // Only amplitudes strictly above 1e-6 are converted; 1e-6 itself and silence both read the
    // -120 dB floor.
    return amplitude > amplitudeFloor ? static_cast<float> (20.0 * std::log10 (amplitude)) : floorDb;
}

void PeakDetector::prepare (double newSampleRate, std::size_t, std::size_t numChannels)
{
    sampleRate = newSampleRate;
    // Envelopes start at zero, so they read -120 dB until the first sample arrives.
    envelope.assign (numChannels, 0.0);
    updateCoefficient();
}

void PeakDetector::setReleaseMs (double ms) noexcept
{
    releaseMs = ms;
    updateCoefficient();
}

void PeakDetector::reset() noexcept
{
    std::fill (envelope.begin(), envelope.end(), 0.0);
}

void PeakDetector::updateCoefficient() noexcept
{
    // Per-sample decay factor of the release; times below 0.1 ms count as 0.1 ms. 300 ms at 44100
    // Hz gives exp(-1/13230), about 0.99992.
    releaseCoefficient = std::exp (-1.0 / (std::max (releaseMs * 0.001, 1.0e-4) * sampleRate));
}

float PeakDetector::process (std::size_t channel, std::span<const float> samples) noexcept
{
    // A local copy of the state is stepped through the block and stored once at the end.
    auto state = envelope[channel];
    const auto release = releaseCoefficient;

    for (const auto x : samples)
        state = step (state, finiteOrSilence (x), release);

    envelope[channel] = state;
    return amplitudeToDb (state);
}

float PeakDetector::levelDb (std::size_t channel) const noexcept
{
    return amplitudeToDb (envelope[channel]);
}

} // namespace vr::dsp
