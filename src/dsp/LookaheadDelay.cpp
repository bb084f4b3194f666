// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LookaheadDelay.h"

#include "SampleGuard.h"

#include <algorithm>
#include <cmath>

namespace vr::dsp
{

void LookaheadDelay::prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels,
                              double maxDelaySeconds)
{
    // Rounded up, so the longest delay can always be reached: 44100 Hz with 0.01 s gives 441
    // samples.
    maxDelaySamples = static_cast<std::size_t> (std::ceil (sampleRate * maxDelaySeconds));
    // One slot beyond block plus longest delay makes maxChunk in process at least maxBlockSize +
    // 1, so a full block is one chunk; with 512 and 441 the length is 954, and a 441-sample delay
    // leaves chunks of 513.
    bufferLength = std::max<std::size_t> (maxBlockSize, 1) + maxDelaySamples + 1;
    buffers.assign (numChannels, std::vector<float> (bufferLength, 0.0f));
    writePositions.assign (numChannels, 0);
    // A delay set before this prepare may exceed the new maximum, so it is clamped again.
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
    // Writing a chunk before reading it gives what a write-then-read per sample gives, as long as
    // no read meets a sample written later in the same chunk: at most length - delay samples.
    const auto maxChunk = bufferLength - delaySamples;

    // maxChunk is at least 1 because the delay never exceeds maxDelaySamples, which is below
    // bufferLength; an empty span runs no chunk.
    for (std::size_t start = 0; start < samples.size(); start += maxChunk)
        processChunk (channel, samples.subspan (start, std::min (maxChunk, samples.size() - start)));
}

void LookaheadDelay::processChunk (std::size_t channel, std::span<float> samples) noexcept
{
    auto* const buffer = buffers[channel].data();
    const auto length = bufferLength;
    const auto count = samples.size();
    const auto writeStart = writePositions[channel];

    for (std::size_t done = 0; done < count;)
    {
        const auto pos = (writeStart + done) % length;
        // A run stops at the buffer's end so the inner loop never wraps; each sample passes
        // finiteOrSilence before it is stored.
        const auto run = std::min (count - done, length - pos);

        for (std::size_t k = 0; k < run; ++k)
            buffer[pos + k] = finiteOrSilence (samples[done + k]);

        done += run;
    }

    // Adding length first keeps the unsigned subtraction from wrapping below zero: write start 3,
    // delay 10, length 954 gives read start 947. A delay of 0 reads back exactly what was just
    // written.
    const auto readStart = (writeStart + length - delaySamples) % length;

    for (std::size_t done = 0; done < count;)
    {
        const auto pos = (readStart + done) % length;
        const auto run = std::min (count - done, length - pos);
        std::copy_n (buffer + pos, run, samples.data() + done);
        done += run;
    }

    writePositions[channel] = (writeStart + count) % length;
}

} // namespace vr::dsp
