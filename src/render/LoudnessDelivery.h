#pragma once

#include "FileRenderer.h"
#include "TruePeakLimiter.h"

#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// The delivery stage of a render: one gain that brings the ridden result to an integrated loudness
// target, then a true-peak limiter that holds it under a ceiling. The gain is found by measuring
// before anything is written: the ride alone first, and, when the limiter would have peaks to
// hold (which lowers the loudness a little), the delivered result again until it is within
// 0.05 LU. The ride itself is the same in every pass and the same as a render without delivery.
class LoudnessDelivery
{
public:
    struct Fit
    {
        std::optional<double> gainDb; // empty: nothing to measure (silence), or the pass failed
        juce::String error;
        bool interrupted = false;
    };

    // The gain for targetLufs (none: only the ceiling), riding input through fresh processors that
    // hold `source`'s state. progress gets 0 to 1 over the whole search.
    [[nodiscard]] static Fit fit (TolvaneProcessor& source, const juce::File& input, const juce::File& sidechain,
                                  std::optional<double> targetLufs, double ceilingDbtp, const FileRenderer::Progress& progress);

    LoudnessDelivery (double gainDb, double ceilingDbtp);

    // The stage for a render; the delivery must outlive that render.
    [[nodiscard]] FileRenderer::OutputStage stageFor (double sampleRate, int numChannels);

    [[nodiscard]] double getGainDb() const noexcept { return gainDb; }
    [[nodiscard]] double getCeilingDbtp() const noexcept { return ceilingDbtp; }
    [[nodiscard]] double limitedSeconds() const noexcept;
    [[nodiscard]] double deepestReductionDb() const noexcept { return limiter.getDeepestReductionDb(); }

    static constexpr double toleranceLu = 0.05;
    // The most loudness the limiter may take away for the target: beyond it the peaks would be
    // squashed audibly, so the render refuses instead.
    static constexpr double maxLimiterShareDb = 6.0;
    // Kept between the limiter's own ceiling and the one asked for, for the difference between its
    // 4x interpolation and a meter's.
    static constexpr double ceilingMarginDb = 0.1;

private:
    double gainDb;
    double ceilingDbtp;
    double sampleRate = 48000.0;
    vr::dsp::TruePeakLimiter limiter;
};

} // namespace vr::render
