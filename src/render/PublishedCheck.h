// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vr::render
{

// A lossy file as its listeners get it: the encoder raises true peaks (by about a decibel at low
// bit rates) and moves the loudness a little, so a delivery to a lossy format is checked on the
// file written, decoded and measured (libebur128) before it replaces the target. A miss gives the
// aim of the next encode: the ceiling the delivery works to lowered by the overshoot, the
// loudness it works to moved by the miss.
class PublishedCheck
{
public:
    struct Aim
    {
        std::optional<double> loudnessLufs;
        double ceilingDbtp = 0.0;
    };

    struct Figures
    {
        std::optional<double> level; // LUFS or dB RMS, as the delivery measures
        std::optional<double> truePeakDbtp;
    };

    static constexpr double loudnessToleranceLu = 0.2;
    static constexpr int maxEncodes = 4;

    // What the user asked for: the aim of the first encode.
    PublishedCheck (Aim promised, DeliveryMeasure measure);

    // Decodes and measures the written file, counting an encode; false when it misses what was
    // promised, and then the aim moves for the next.
    [[nodiscard]] bool accept (const juce::File& written);

    [[nodiscard]] const Aim& aim() const noexcept { return current; }
    [[nodiscard]] const std::optional<Figures>& published() const noexcept { return figures; }
    [[nodiscard]] int encodes() const noexcept { return encodeCount; }
    // Not after a file that could not be read back: encoding it again would not change that.
    [[nodiscard]] bool mayEncodeAgain() const noexcept { return encodeCount < maxEncodes && ! unreadable; }

    // "-16.2 LUFS, -0.6 dBTP", as measured; "not readable" when the file could not be read back.
    [[nodiscard]] juce::String describePublished() const;
    [[nodiscard]] DeliveryMeasure getMeasure() const noexcept { return measure; }

    [[nodiscard]] static std::optional<Figures> measureFile (const juce::File& file, DeliveryMeasure measure);

private:
    [[nodiscard]] bool meets (const Figures& measured) const;

    Aim promised;
    Aim current;
    DeliveryMeasure measure;
    std::optional<Figures> figures;
    int encodeCount = 0;
    bool unreadable = false;
};

} // namespace vr::render
