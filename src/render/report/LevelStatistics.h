// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <vector>

namespace vr::render
{

// Before and after figures of a render: the K-weighted level of 400 ms windows over the passages
// where the input is active, as percentiles, and the sample peak; and the whole file's loudness as
// delivery standards measure it (empty where silence leaves nothing to measure).
struct LevelFigures
{
    double p10Db = -120.0, p50Db = -120.0, p90Db = -120.0;
    double peakDb = -120.0;
    double activeSeconds = 0.0;
    std::optional<double> integratedLufs, loudnessRangeLu, truePeakDbtp;

    [[nodiscard]] double spreadDb() const noexcept { return p90Db - p10Db; }
};

class LevelStatistics
{
public:
    struct Comparison
    {
        LevelFigures before, after;
        std::vector<bool> activeWindows; // per window from the start, whether it counted as active
    };

    // Reads both files in step; a window counts as active when the input's level is above gateDb.
    // The progress is told the share of the files read, now and then.
    [[nodiscard]] static std::optional<Comparison> compare (const juce::File& input, const juce::File& output, double gateDb,
                                                            const std::function<void (double)>& progress = {});

    static constexpr double windowSeconds = 0.4;
};

} // namespace vr::render
