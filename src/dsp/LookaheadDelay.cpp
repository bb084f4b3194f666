#include "LookaheadDelay.h"

#include "SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

void LookaheadDelay::prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels,
                              double maxDelaySeconds)
{
    maxDelaySamples = static_cast<std::size_t> (std::ceil (sampleRate * maxDelaySeconds));
    bufferLength = std::max<std::size_t> (maxBlockSize, 1) + maxDelaySamples + 1;
    buffers.assign (numChannels, std::vector<float> (bufferLength, 0.0f));
    writePositions.assign (numChannels, 0);
    delaySamples = std::min (delaySamples, maxDelaySamples);
}

void LookaheadDelay::reset() noexcept
{
    for (auto& buffer : buffers)
        std::fill (buffer.begin(), buffer.end(), 0.0f);

    std::fill (writePositions.begin(), writePositions.end(), std::size_t { 0 });
}

void LookaheadDelay::setDelaySamples (std::size_t samples) noexcept
{
    delaySamples = std::min (samples, maxDelaySamples);
}

void LookaheadDelay::process (std::size_t channel, std::span<float> samples) noexcept
{
    auto* const buffer = buffers[channel].data();
    const auto length = bufferLength;
    auto writePos = writePositions[channel];
    // The read position trails the write position by delaySamples, modulo the ring length.
    auto readPos = (writePos + length - delaySamples) % length;

    for (auto& x : samples)
    {
        buffer[writePos] = finiteOrSilence (x);
        x = buffer[readPos];

        if (++writePos == length)
            writePos = 0;

        if (++readPos == length)
            readPos = 0;
    }

    writePositions[channel] = writePos;
}

} // namespace vr::dsp
