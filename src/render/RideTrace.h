#pragma once

#include "RiderEngine.h"

#include <juce_core/juce_core.h>

#include <vector>

class TolvaneProcessor;

namespace vr::render
{

// The engine's observations of one render, one per 32 samples of the input.
class RideTrace
{
public:
    using Observation = vr::dsp::RiderEngine::Observation;

    RideTrace (double sampleRate, juce::int64 inputLength);

    // Takes what the processor queued since the last call; updates past the input's end (the
    // latency tail) are dropped.
    void drain (TolvaneProcessor& processor);

    [[nodiscard]] const std::vector<Observation>& observations() const noexcept { return entries; }
    [[nodiscard]] double secondsPerObservation() const noexcept { return 32.0 / sampleRate; }
    [[nodiscard]] double durationSeconds() const noexcept { return static_cast<double> (length) / sampleRate; }

    // Lowest and highest applied gain, dB.
    [[nodiscard]] std::pair<float, float> gainRangeDb() const noexcept;

    // The applied gain as lines of seconds,dB, one per update, on the processor's timeline: the
    // lane a host records from the ride parameter, at full resolution.
    [[nodiscard]] juce::String toCsv() const;

    // Time during which the limiter reduced by more than 0.1 dB.
    [[nodiscard]] double limiterSeconds() const noexcept;

private:
    double sampleRate;
    juce::int64 length;
    std::size_t capacity;
    std::vector<Observation> entries;
};

} // namespace vr::render
