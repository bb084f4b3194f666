// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vr::render
{

// What a delivery promises, measured on the samples given to it: the level as the delivery
// measures it (integrated loudness, or the RMS of every sample) and the true peak, by libebur128.
// The true peak is measured channel by channel, so that the channels can go to two cores.
class FiguresMeter
{
public:
    struct Figures
    {
        std::optional<double> level; // LUFS or dB RMS, as the delivery measures
        std::optional<double> truePeakDbtp;
    };

    FiguresMeter (int numChannels, double sampleRate, DeliveryMeasure measure);

    // Everything, on the caller's thread.
    void add (const float* const* channels, int numSamples);
    [[nodiscard]] Figures figures() const;

    // Everything a reader holds, measured on two cores while the next block is decoded; empty
    // when it cannot be read to the end. The progress is told the share read after each block.
    [[nodiscard]] static std::optional<Figures> measureAll (juce::AudioFormatReader& reader, DeliveryMeasure measure,
                                                            const std::function<void (double)>& progress = {});

private:
    void addLevel (const float* const* channels, int numSamples);
    void addTruePeak (int channel, const float* samples, int numSamples);

    LoudnessMeter loudness;
    std::vector<std::unique_ptr<LoudnessMeter>> truePeaks;
    int channels;
    DeliveryMeasure measure;
    double energy = 0.0;
    double counted = 0.0;
};

} // namespace vr::render
