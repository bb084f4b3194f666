#pragma once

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

private:
    void updateCoefficient() noexcept;

    double sampleRate = 44100.0;
    double releaseMs = 300.0;
    double releaseCoefficient = 0.0;
    std::vector<double> envelope;
};

} // namespace vr::dsp
