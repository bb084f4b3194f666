// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WrittenResultMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>

namespace vr::render
{

WrittenResultMeter::WrittenResultMeter (int numChannels, double sampleRate, juce::int64 delay, juce::int64 length, DeliveryMeasure what,
                                        Range rangeAsked)
    : loudnessMetered (what == DeliveryMeasure::loudness || rangeAsked == Range::measured),
      range (rangeAsked),
      skip (delay),
      remaining (length),
      measure (what)
{
    meter.prepare (sampleRate, static_cast<std::size_t> (numChannels));
}

void WrittenResultMeter::add (const float* const* channels, int numChannels, int numSamples)
{
    const auto offset = std::min<juce::int64> (skip, numSamples);
    const auto n = static_cast<int> (std::min<juce::int64> (numSamples - offset, remaining));
    skip -= offset;
    remaining -= n;

    if (n <= 0)
        return;

    const std::array<const float*, 2> start { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* samples = start[static_cast<std::size_t> (ch)];
        const auto extremes = juce::FloatVectorOperations::findMinAndMax (samples, n);
        samplePeak = std::max ({ samplePeak, static_cast<double> (-extremes.getStart()), static_cast<double> (extremes.getEnd()) });

        if (measure == DeliveryMeasure::rms)
            energy += energyOf ({ samples, static_cast<std::size_t> (n) });
    }

    counted += static_cast<double> (n) * numChannels;

    if (loudnessMetered)
        meter.add ({ start.data(), static_cast<std::size_t> (numChannels) }, static_cast<std::size_t> (n));
}

std::optional<double> WrittenResultMeter::level() const
{
    return measure == DeliveryMeasure::loudness ? meter.integratedLufs() : rmsDbOf (energy, counted);
}

std::optional<double> WrittenResultMeter::rangeLu() const
{
    return range == Range::measured ? meter.loudnessRangeLu() : std::nullopt;
}

} // namespace vr::render
