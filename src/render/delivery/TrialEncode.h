// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "FiguresMeter.h"
#include "FileRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace vr::render
{

// What the encoder will do to a delivered file, learnt from a few seconds of it before the whole
// file is encoded: the stretches with the highest peaks (where an encoder raises true peaks most)
// are kept as the delivered samples pass, then encoded in memory by the output's own writer,
// decoded, and measured against themselves. So the first encode of the whole file can already
// aim where the encoder takes it, instead of learning that from a second encode.
class TrialEncode
{
public:
    // How the published stretches measure against the same stretches before the encoder.
    struct Shift
    {
        double levelDb = 0.0;
        double truePeakDb = 0.0;
    };

    static constexpr double stretchSeconds = 2.0;
    static constexpr int maxStretches = 6;

    TrialEncode (int numChannels, double sampleRate);

    // The delivered samples in order; called from one thread.
    void add (const float* const* channels, int numSamples);

    // Empty when nothing loud enough to measure was kept, or the encoder could not be tried.
    [[nodiscard]] std::optional<Shift> measure (const FileRenderer::WriterFactory& encoder, DeliveryMeasure measure) const;

private:
    struct Stretch
    {
        juce::AudioBuffer<float> samples;
        float peak = 0.0f;
        juce::int64 start = 0;
    };

    void keepFilledStretch();
    [[nodiscard]] std::vector<const Stretch*> stretchesInOrder() const;
    // The kept stretches in their order, each after a short silence and faded in and out, so the
    // joins add no peaks of their own; measured as they go into the encoder.
    [[nodiscard]] bool encodeStretches (const FileRenderer::WriterFactory& encoder, FiguresMeter& before, juce::MemoryBlock& encoded) const;
    [[nodiscard]] static std::optional<FiguresMeter::Figures> decodedFigures (const juce::MemoryBlock& encoded, DeliveryMeasure measure);

    int channels;
    double sampleRate;
    int stretchLength;
    std::vector<Stretch> kept;
    Stretch filling;
    int filled = 0;
    juce::int64 position = 0;
};

} // namespace vr::render
