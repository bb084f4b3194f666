// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderer.h"
#include "TruePeakLimiter.h"

#include <vector>

namespace vr::render
{

// The delivery stage of a render: one gain that brings the ridden result to an integrated loudness
// target, then a true-peak limiter that holds it under a ceiling, working only where a peak would
// exceed it.
class LoudnessDelivery
{
public:
    LoudnessDelivery (double gainDb, double ceilingDbtp);

    // The stage for a render; the delivery must outlive that render.
    [[nodiscard]] FileRenderer::OutputStage stageFor (double sampleRate, int numChannels);

    // After stageFor(), before the render: the limiter's time is also counted per window of
    // windowSeconds of the output, whose first sample is the stage's delaySamples-th, so that it
    // can be set against the windows where the recording is voiced.
    void countLimitingPerWindow (double windowSeconds, juce::int64 delaySamples);
    // The limiter's time within the windows marked active; those past the end count for nothing.
    [[nodiscard]] double limitedSecondsWithin (const std::vector<bool>& activeWindows) const;

    // False when a ride whose largest sample is samplePeak stays under the ceiling at gainDb, between
    // samples too: the limiter then has nothing to do and the gain is exact. Else it may.
    [[nodiscard]] static bool mayLimit (double samplePeak, double gainAskedDb, double ceilingAskedDbtp) noexcept;

    // The delay the stage adds at a sample rate.
    [[nodiscard]] static int latencyFor (double sampleRate) noexcept;

    [[nodiscard]] double getGainDb() const noexcept { return gainDb; }
    [[nodiscard]] double getCeilingDbtp() const noexcept { return ceilingDbtp; }
    [[nodiscard]] double limitedSeconds() const noexcept;
    [[nodiscard]] double deepestReductionDb() const noexcept { return limiter.getDeepestReductionDb(); }

    // Kept between the limiter's own ceiling and the one asked for, for the difference between its
    // 4x interpolation and a meter's.
    static constexpr double ceilingMarginDb = 0.1;

private:
    void limit (float* const* channels, int channelCount, int numSamples);

    double gainDb;
    double ceilingDbtp;
    double sampleRate = 48000.0;
    vr::dsp::TruePeakLimiter limiter;
    int window = 0;           // 0: not counted per window
    juce::int64 position = 0; // of the next sample through the stage, less the delay
    std::vector<juce::uint32> limitedPerWindow;
};

} // namespace vr::render
