// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace vr::dsp
{

// Sample-peak follower with instant attack and exponential release, per channel, in dB (floor -120).
class PeakDetector
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void setReleaseMs (double ms) noexcept;
    void reset() noexcept;

    float process (std::size_t channel, std::span<const float> samples) noexcept;

    [[nodiscard]] float levelDb (std::size_t channel) const noexcept;

    // Amplitude to dB with the -120 dB floor.
    [[nodiscard]] static float amplitudeToDb (double amplitude) noexcept;

    // The running state and one step of the recursion, for callers that fuse several stages into
    // one loop; the arithmetic is the same as process's.
    [[nodiscard]] double getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    [[nodiscard]] double& envelopeFor (std::size_t channel) noexcept { return envelope[channel]; }
    [[nodiscard]] double getEnvelope (std::size_t channel) const noexcept { return envelope[channel]; }

    [[nodiscard]] static double step (double state, float x, double release) noexcept
    {
        const auto magnitude = static_cast<double> (std::abs (x));
        const auto decayed = state * release;
        return magnitude > decayed ? magnitude : decayed;
    }

private:
    void updateCoefficient() noexcept;

    double sampleRate = 44100.0;
    double releaseMs = 300.0;
    double releaseCoefficient = 0.0;
    std::vector<double> envelope;
};

} // namespace vr::dsp
