// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "RiderEngine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <span>
#include <vector>

class TolvaneProcessor;

namespace vr::render
{

// The engine's observations of one render, one per 32 samples of the input.
class RideTrace
{
public:
    using Observation = vr::dsp::RiderEngine::Observation;

    // The latency: the updates of the render's tail, kept for the lane (writeCsv) only.
    RideTrace (double sampleRate, juce::int64 inputLength, int latencySamples = 0);

    // Takes what the processor queued since the last call; updates past the tail are dropped.
    void drain (TolvaneProcessor& processor);

    // The updates while the input was read, for the figures and the plot.
    [[nodiscard]] std::span<const Observation> observations() const noexcept
    {
        return { entries.data(), std::min (entries.size(), inputUpdates) };
    }
    [[nodiscard]] double secondsPerObservation() const noexcept { return 32.0 / sampleRate; }
    [[nodiscard]] double durationSeconds() const noexcept { return static_cast<double> (length) / sampleRate; }

    // Lowest and highest applied gain, dB.
    [[nodiscard]] std::pair<float, float> gainRangeDb() const noexcept;

    // The applied gain as lines of seconds,dB, one per update, at the time of the audio it was
    // applied to (the input's timeline, as a host's lane lies beside the recording; the first
    // line may lie just before 0): the ride parameter's lane at full resolution.
    // Streamed: an hour's lane is some 100 MB of text.
    void writeCsv (juce::OutputStream& stream) const;

    // Time during which the limiter reduced by more than 0.1 dB.
    [[nodiscard]] double limiterSeconds() const noexcept;

private:
    double sampleRate;
    juce::int64 length;
    int latency;
    std::size_t inputUpdates;
    std::size_t capacity;
    std::vector<Observation> entries;
};

} // namespace vr::render
