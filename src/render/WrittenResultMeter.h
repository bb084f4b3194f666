// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "GatedLoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vr::render
{

// What a render writes, measured block by block as the render makes it: the `length` samples after
// the delays. The level as the delivery measures it (the project's own BS.1770 meter, or the RMS of
// every sample), the sample peak, and where asked the loudness range (EBU Tech 3342, from the same
// meter's energies, as libebur128 gives it).
class WrittenResultMeter
{
public:
    enum class Range
    {
        left,
        measured
    };

    WrittenResultMeter (int numChannels, double sampleRate, juce::int64 delay, juce::int64 length, DeliveryMeasure measure,
                        Range range = Range::left);

    void add (const float* const* channels, int numChannels, int numSamples);

    // Integrated loudness (LUFS) or RMS (dB), as the delivery measures; empty for silence.
    [[nodiscard]] std::optional<double> level() const;
    [[nodiscard]] double getSamplePeak() const noexcept { return samplePeak; }
    // Empty when not measured, or without a level; 0 for a result too short for a 3 s block.
    [[nodiscard]] std::optional<double> rangeLu() const;

private:
    vr::dsp::GatedLoudnessMeter meter;
    bool loudnessMetered;
    Range range;
    juce::int64 skip;
    juce::int64 remaining;
    DeliveryMeasure measure;
    double energy = 0.0, counted = 0.0;
    double samplePeak = 0.0;
};

} // namespace vr::render
