// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideTrace.h"

#include "PluginProcessor.h"

#include <algorithm>

namespace vr::render
{

// The counts round up to whole updates of 32 samples. A 100-sample input with a latency of 64
// gives 4 input updates and a capacity of 6, where the extra 2 cover the tail. A negative latency
// counts as 0.
RideTrace::RideTrace (double rate, juce::int64 inputLength, int latencySamples)
    : sampleRate (rate),
      length (inputLength),
      latency (std::max (0, latencySamples)),
      inputUpdates (static_cast<std::size_t> ((inputLength + 31) / 32)),
      capacity (static_cast<std::size_t> ((inputLength + latency + 31) / 32))
{
    // Reserving up front means push_back in drain never reallocates.
    entries.reserve (capacity);
}

void RideTrace::drain (TolvaneProcessor& processor)
{
    auto& queue = processor.getObservationQueue();
    const auto& buffer = processor.getObservationBuffer();
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // A wrapped ring hands its ready entries over in two runs, so both are walked.
    queue.prepareToRead (queue.getNumReady(), start1, size1, start2, size2);

    for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
        for (int i = start; i < start + size && entries.size() < capacity; ++i)
            entries.push_back (buffer[static_cast<std::size_t> (i)]);

    // Everything ready is marked read, including entries dropped once capacity is reached, so the
    // queue does not fill up.
    queue.finishedRead (size1 + size2);
}

std::pair<float, float> RideTrace::gainRangeDb() const noexcept
{
    // Tail updates are left out here, so the range only covers the input.
    const auto figures = observations();

    if (figures.empty())
        return { 0.0f, 0.0f };

    const auto [low, high] = std::minmax_element (figures.begin(), figures.end(),
                                                  [] (const auto& a, const auto& b) { return a.gainDb < b.gainDb; });
    return { low->gainDb, high->gainDb };
}

double RideTrace::limiterSeconds() const noexcept
{
    const auto figures = observations();
    // Each update counted here stands for 32 samples, for example 1500 updates at 48 kHz give 1.0
    // s.
    const auto reducing = std::count_if (figures.begin(), figures.end(), [] (const auto& o) { return o.reductionDb < -0.1f; });
    return static_cast<double> (reducing) * secondsPerObservation();
}

void RideTrace::writeCsv (juce::OutputStream& csv) const
{
    csv << "seconds,gainDb\n";

    // Update i is applied to the output from sample 32 i, which the latency puts at 32 i - latency
    // of the input; the lane starts with the last update before the input's first sample.
    const auto first = static_cast<std::size_t> (latency) / vr::dsp::RiderEngine::subBlockSize;

    for (auto i = first; i < entries.size(); ++i)
    {
        // Rows start at the first update whose time is not before the first update before zero.
        // With a latency of 100 and 32-sample updates, rows start at update 3, at (96 − 100) /
        // 48000 ≈ −0.00008 s.
        const auto seconds = (static_cast<double> (i * vr::dsp::RiderEngine::subBlockSize) - latency) / sampleRate;
        csv << juce::String (seconds, 7) << "," << juce::String (entries[i].gainDb, 5) << "\n";
    }
}

} // namespace vr::render
