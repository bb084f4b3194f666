// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WrittenResultMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vr::render
{

// The loudness meter is fed when the delivery measures loudness, or when the range is measured,
// since its stretches carry the range and the limiter's estimate.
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
    // Skips the leading delay, then takes at most length samples. For example, delay 1000 with a
    // 4096-sample block measures 3096 samples from offset 1000.
    const auto offset = std::min<juce::int64> (skip, numSamples);
    const auto n = static_cast<int> (std::min<juce::int64> (numSamples - offset, remaining));
    skip -= offset;
    remaining -= n;

    if (n <= 0)
        return;

    // At most two channels are carried; a second pointer exists only for stereo.
    const std::array<const float*, 2> start { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };

    // Where the range is measured the stretches are, and the whole is added up from them.
    if (range == Range::measured)
        addStretches (start.data(), numChannels, n);
    else
        for (int ch = 0; ch < numChannels; ++ch)
            addToWhole (start[static_cast<std::size_t> (ch)], static_cast<std::size_t> (n));

    counted += static_cast<double> (n) * numChannels;

    if (loudnessMetered)
        meter.add ({ start.data(), static_cast<std::size_t> (numChannels) }, static_cast<std::size_t> (n));
}

WrittenResultMeter::Measured WrittenResultMeter::addToWhole (const float* samples, std::size_t n)
{
    const auto extremes = juce::FloatVectorOperations::findMinAndMax (samples, static_cast<int> (n));
    // The peak is the largest magnitude, whichever sign it has.
    const Measured measured { std::max (-extremes.getStart(), extremes.getEnd()),
                              measure == DeliveryMeasure::rms ? energyOf ({ samples, n }) : 0.0 };
    samplePeak = std::max (samplePeak, static_cast<double> (measured.peak));
    energy += measured.energy;
    return measured;
}

void WrittenResultMeter::addStretches (const float* const* channels, int numChannels, int numSamples)
{
    // A stretch may span several add() calls; samplesInStretch carries the partial stretch from
    // one call to the next.
    const auto perStretch = meter.getSamplesPerStretch();

    for (std::size_t begin = 0; begin < static_cast<std::size_t> (numSamples);)
    {
        const auto n = std::min (static_cast<std::size_t> (numSamples) - begin, perStretch - samplesInStretch);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto measured = addToWhole (channels[ch] + begin, n);
            stretchPeak = std::max (stretchPeak, measured.peak);
            stretchEnergy += measured.energy;
        }

        begin += n;
        samplesInStretch += n;

        // Only full stretches are stored. A trailing partial stretch stays in the whole's energy
        // alone.
        if (samplesInStretch == perStretch)
        {
            stretchPeaks.push_back (stretchPeak);
            stretchPeak = 0.0f;

            // Stretch energies are kept only for RMS, the one measure that sums them back in
            // limitedLevel.
            if (measure == DeliveryMeasure::rms)
                stretchEnergies.push_back (stretchEnergy);

            stretchEnergy = 0.0;
            samplesInStretch = 0;
        }
    }
}

std::vector<double> WrittenResultMeter::stretchScales (double gainDb, double ceilingDb) const
{
    // The ceiling is expressed as an amplitude of the samples before the gain. The gain is a power
    // ratio, because the scales multiply energies.
    const auto ceiling = std::pow (10.0, (ceilingDb - gainDb) / 20.0);
    const auto gain = std::pow (10.0, gainDb / 10.0);
    std::vector<double> scales (stretchPeaks.size(), gain);

    for (std::size_t i = 0; i < stretchPeaks.size(); ++i)
        if (const auto peak = static_cast<double> (stretchPeaks[i]); peak > ceiling)
            scales[i] = gain * std::pow (ceiling / peak, 2.0 * shareOfReductionHeld);

    return scales;
}

std::optional<double> WrittenResultMeter::limitedLevel (double gainDb, double ceilingDb) const
{
    const auto scales = stretchScales (gainDb, ceilingDb);
    const auto gain = std::pow (10.0, gainDb / 10.0);

    if (measure == DeliveryMeasure::loudness)
        return meter.integratedLufs ([&] (std::size_t stretch) { return stretch < scales.size() ? scales[stretch] : gain; });

    // Every sample raised by the gain, less what the limiter takes from each whole stretch.
    auto limited = gain * energy;

    for (std::size_t i = 0; i < stretchEnergies.size() && i < scales.size(); ++i)
        limited -= stretchEnergies[i] * (gain - scales[i]);

    return rmsDbOf (limited, counted);
}

std::optional<double> WrittenResultMeter::gainForTarget (double targetLufs, double ceilingDb) const
{
    const auto ridden = level();

    // Only a measured range keeps the stretches the limiter's estimate needs.
    if (range != Range::measured || ! ridden)
        return std::nullopt;

    // From the gain with nothing limited, along the secant through the last two gains: the level
    // grows with the gain, never faster, so the first step falls short and the rest close in.
    auto gainDb = targetLufs - *ridden;
    auto reached = limitedLevel (gainDb, ceilingDb);
    auto slope = 1.0;

    // Stops within tolerance, after makeUpSteps, or when a level is empty. The last gain tried is
    // returned either way.
    for (int step = 0; step < makeUpSteps && reached && std::abs (targetLufs - *reached) >= makeUpToleranceLu; ++step)
    {
        const auto nextGainDb = gainDb + (targetLufs - *reached) / slope;
        const auto next = limitedLevel (nextGainDb, ceilingDb);

        if (! next)
            break;

        // The slope is clamped to [leastSlope, 1]. For example, with a target of -16 from a level
        // of -20: 4 dB reaches -16.5, 4.5 dB reaches -16.1, so the slope is 0.8 and the next gain
        // is 4.625 dB.
        slope = std::clamp ((*next - *reached) / (nextGainDb - gainDb), leastSlope, 1.0);
        gainDb = nextGainDb;
        reached = next;
    }

    return gainDb;
}

std::optional<double> WrittenResultMeter::level() const
{
    // The level as written, with no gain or limiting applied.
    return measure == DeliveryMeasure::loudness ? meter.integratedLufs() : rmsDbOf (energy, counted);
}

std::optional<double> WrittenResultMeter::rangeLu() const
{
    return range == Range::measured ? meter.loudnessRangeLu() : std::nullopt;
}

} // namespace vr::render
