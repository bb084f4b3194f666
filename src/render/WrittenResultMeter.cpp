// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WrittenResultMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vr::render
{

// The loudness meter runs when loudness is the measure, or when the range is measured, because
// stretch peaks follow the meter's stretches.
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
    // The delay is skipped first, across as many blocks as it takes, and then only `length`
    // samples are counted. With a delay of 100 and blocks of 64, the first block gives n = 0 and
    // the second starts at offset 36.
    const auto offset = std::min<juce::int64> (skip, numSamples);
    const auto n = static_cast<int> (std::min<juce::int64> (numSamples - offset, remaining));
    skip -= offset;
    remaining -= n;

    if (n <= 0)
        return;

    // At most two channels are carried, and both are shifted past the skipped samples.
    const std::array<const float*, 2> start { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* samples = start[static_cast<std::size_t> (ch)];
        const auto extremes = juce::FloatVectorOperations::findMinAndMax (samples, n);
        // The sample peak is the largest magnitude, taken from the negated minimum and the
        // maximum.
        samplePeak = std::max ({ samplePeak, static_cast<double> (-extremes.getStart()), static_cast<double> (extremes.getEnd()) });

        if (measure == DeliveryMeasure::rms)
            energy += energyOf ({ samples, static_cast<std::size_t> (n) });
    }

    // Samples of every channel are counted, so the RMS level is an average over all channels.
    counted += static_cast<double> (n) * numChannels;

    if (loudnessMetered)
        meter.add ({ start.data(), static_cast<std::size_t> (numChannels) }, static_cast<std::size_t> (n));

    if (range == Range::measured)
        addStretchPeaks (start.data(), numChannels, n);
}

// Splits each block at the meter's stretch boundaries so that every finished stretch gets one peak
// across all channels. A stretch that is partly filled carries over to the next call, and the last
// partial stretch is never stored.
void WrittenResultMeter::addStretchPeaks (const float* const* channels, int numChannels, int numSamples)
{
    const auto perStretch = meter.getSamplesPerStretch();

    for (std::size_t begin = 0; begin < static_cast<std::size_t> (numSamples);)
    {
        const auto n = std::min (static_cast<std::size_t> (numSamples) - begin, perStretch - samplesInStretch);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto extremes = juce::FloatVectorOperations::findMinAndMax (channels[ch] + begin, static_cast<int> (n));
            stretchPeak = std::max ({ stretchPeak, -extremes.getStart(), extremes.getEnd() });
        }

        begin += n;
        samplesInStretch += n;

        if (samplesInStretch == perStretch)
        {
            stretchPeaks.push_back (stretchPeak);
            stretchPeak = 0.0f;
            samplesInStretch = 0;
        }
    }
}

std::optional<double> WrittenResultMeter::limitedLevel (double gainDb, double ceilingDb) const
{
    // The ceiling is an amplitude relative to the signal before gain, and the gain is a power
    // factor. With gainDb 6 and ceilingDb −1, the ceiling is about 0.447. A stretch peaking at
    // 0.894 is then turned down in power by 0.5^(2·shareOfReductionHeld).
    const auto ceiling = std::pow (10.0, (ceilingDb - gainDb) / 20.0);
    const auto gain = std::pow (10.0, gainDb / 10.0);

    return meter.integratedLufs ([&] (std::size_t stretch) {
        // Stretches without a recorded peak are treated as silent, so only the gain applies to
        // them.
        const auto peak = stretch < stretchPeaks.size() ? static_cast<double> (stretchPeaks[stretch]) : 0.0;
        const auto held = peak > ceiling ? std::pow (ceiling / peak, 2.0 * shareOfReductionHeld) : 1.0;
        return gain * held;
    });
}

std::optional<double> WrittenResultMeter::gainForTarget (double targetLufs, double ceilingDb) const
{
    const auto ridden = level();

    // A makeup gain needs both the stretch peaks and a loudness reading; in any other setup there
    // is no answer.
    if (range != Range::measured || measure != DeliveryMeasure::loudness || ! ridden)
        return std::nullopt;

    // Each step makes up what the last gain left short; the loudness grows with the gain, never
    // faster, so the steps only shorten.
    auto gainDb = targetLufs - *ridden;

    // The loop stops early when the limited loudness is within tolerance or cannot be measured.
    // Otherwise the last gain is returned after makeUpSteps steps, even if it has not settled.
    for (int step = 0; step < makeUpSteps; ++step)
    {
        const auto limited = limitedLevel (gainDb, ceilingDb);

        if (! limited || std::abs (targetLufs - *limited) < makeUpToleranceLu)
            break;

        gainDb += targetLufs - *limited;
    }

    return gainDb;
}

std::optional<double> WrittenResultMeter::level() const
{
    // The level is in integrated LUFS when loudness is the measure; otherwise it is the RMS in dB
    // of all the counted samples.
    return measure == DeliveryMeasure::loudness ? meter.integratedLufs() : rmsDbOf (energy, counted);
}

std::optional<double> WrittenResultMeter::rangeLu() const
{
    // A range exists only when it was asked to be measured.
    return range == Range::measured ? meter.loudnessRangeLu() : std::nullopt;
}

} // namespace vr::render
