// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vr::dsp
{

// Delays every channel by a whole number of samples so the detectors see the audio ahead of the gain.
class LookaheadDelay
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels, double maxDelaySeconds);
    void reset() noexcept;

    // Clamped to the prepared maximum. Moves the read position at once, without a crossfade.
    void setDelaySamples (std::size_t samples) noexcept;

    void process (std::size_t channel, std::span<float> samples) noexcept;

    [[nodiscard]] std::size_t getDelaySamples() const noexcept { return delaySamples; }
    [[nodiscard]] std::size_t getMaxDelaySamples() const noexcept { return maxDelaySamples; }

private:
    void processChunk (std::size_t channel, std::span<float> samples) noexcept;

    std::size_t maxDelaySamples = 0;
    std::size_t delaySamples = 0;
    std::size_t bufferLength = 1;
    std::vector<std::vector<float>> buffers;
    std::vector<std::size_t> writePositions;
};

} // namespace vr::dsp
