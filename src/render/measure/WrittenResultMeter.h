// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "GatedLoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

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

    // Where the range is measured: the gain that brings the result to targetLufs (or dB RMS, as the
    // delivery measures) once a limiter holds its sample peaks under ceilingDb, what that limiter
    // takes made up. Each 100 ms stretch whose highest peak stands over the ceiling loses level as
    // if taken down by a share of that excess (the limiter's reduction is deepest at the peak and
    // falls back within the stretch). Empty without a level.
    [[nodiscard]] std::optional<double> gainForTarget (double targetLufs, double ceilingDb) const;

private:
    vr::dsp::GatedLoudnessMeter meter;
    bool loudnessMetered;
    Range range;
    juce::int64 skip;
    juce::int64 remaining;
    DeliveryMeasure measure;
    double energy = 0.0, counted = 0.0;
    double samplePeak = 0.0;

    static constexpr int makeUpSteps = 8;
    static constexpr double makeUpToleranceLu = 0.01;
    // The least growth of the level per dB of gain a secant step assumes, so that a nearly flat
    // stretch of the curve cannot send the next gain far off.
    static constexpr double leastSlope = 0.1;
    // Measured against the delivery's own gain search on speech delivered at -23, -16 and -14 LUFS
    // under -1 dBTP: 0.8 gives its gain to within 0.35 dB over where the limiter takes up to 7 dB;
    // 1 was up to 0.6 dB over, 0.6 up to 0.3 dB under.
    static constexpr double shareOfReductionHeld = 0.8;

    struct Measured
    {
        float peak = 0.0f;
        double energy = 0.0; // for an RMS delivery
    };

    // Adds the samples to the whole result's peak and energy; what they hold on their own.
    Measured addToWhole (const float* samples, std::size_t n);
    void addStretches (const float* const* channels, int numChannels, int numSamples);
    // What each whole stretch's energy is multiplied by at the gain, its peak held under the ceiling.
    [[nodiscard]] std::vector<double> stretchScales (double gainDb, double ceilingDb) const;
    [[nodiscard]] std::optional<double> limitedLevel (double gainDb, double ceilingDb) const;

    // Of each whole 100 ms stretch the meter counts: the highest sample, and for an RMS delivery
    // the sum of squares (channels summed); and of the one under way.
    std::vector<float> stretchPeaks;
    std::vector<double> stretchEnergies;
    float stretchPeak = 0.0f;
    double stretchEnergy = 0.0;
    std::size_t samplesInStretch = 0;
};

} // namespace vr::render
