// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "FiguresMeter.h"
#include "FileRenderer.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace vr::render
{

class TrialEncode;

// A lossy file as its listeners get it: the encoder raises true peaks (by about a decibel at low
// bit rates) and moves the loudness a little, so a delivery to a lossy format is checked on the
// file written, decoded and measured (libebur128) before it replaces the target. A miss gives the
// aim of the next encode: the ceiling the delivery works to lowered by the overshoot, the
// loudness it works to moved by the miss. A trial of the encoder on the loudest stretches gives
// the first encode its aim the same way, before the whole file is encoded.
class PublishedCheck
{
public:
    struct Aim
    {
        std::optional<double> loudnessLufs;
        double ceilingDbtp = 0.0;
    };

    using Figures = FiguresMeter::Figures;

    static constexpr double loudnessToleranceLu = 0.2;
    static constexpr int maxEncodes = 4;

    // What the user asked for, and the output's encoder (without tags) for the trial.
    PublishedCheck (Aim promised, DeliveryMeasure measure, FileRenderer::WriterFactory encoder);

    // Aims the first encode where the trial says the encoder takes the sound; the aim stays as
    // asked when the trial could not measure.
    void foresee (const TrialEncode& trial);

    // Decodes and measures the written file, counting an encode; false when it misses what was
    // promised, and then the aim moves for the next.
    [[nodiscard]] bool accept (const juce::File& written);

    // Runs one pass of the renderer. With a check, the pass's progress is split: the check's
    // measuring takes its last part (about a quarter of the pass's time, from decoding the file
    // again) and the writing the part before it; the check lets go of it when the pass ends.
    [[nodiscard]] static FileRenderer::Result process (FileRenderer& renderer, PublishedCheck* check, const FileRenderer::Progress& pass);

    [[nodiscard]] const Aim& aim() const noexcept { return current; }
    [[nodiscard]] const std::optional<Figures>& published() const noexcept { return figures; }
    [[nodiscard]] int encodes() const noexcept { return encodeCount; }
    // Not after a file that could not be read back: encoding it again would not change that.
    [[nodiscard]] bool mayEncodeAgain() const noexcept { return encodeCount < maxEncodes && ! unreadable; }

    // "-16.2 LUFS, -0.6 dBTP", as measured; "not readable" when the file could not be read back.
    [[nodiscard]] juce::String describePublished() const;
    [[nodiscard]] DeliveryMeasure getMeasure() const noexcept { return measure; }

    [[nodiscard]] static std::optional<Figures> measureFile (const juce::File& file, DeliveryMeasure measure,
                                                             const std::function<void (double)>& progress = {});

private:
    [[nodiscard]] bool meets (const Figures& measured) const;
    // Moves the aim by what an encode did, or is foreseen to do, to the promise.
    void aimAgainst (const Figures& published);

    Aim promised;
    Aim current;
    DeliveryMeasure measure;
    FileRenderer::WriterFactory encoder;
    std::optional<Figures> figures;
    std::function<void (double)> progress;
    int encodeCount = 0;
    bool unreadable = false;
};

} // namespace vr::render
