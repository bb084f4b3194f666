// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "SlidingWindowMinimum.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vr::dsp
{

// Stereo-linked brickwall limiter on the true peak, for delivery. Each sample's peak between
// samples is estimated by 4x oversampling (a Kaiser-windowed sinc interpolator, 16 taps per
// phase); the gain that keeps it under the ceiling is held over a 5 ms lookahead and the samples
// the peak is interpolated from, averaged over the lookahead so that it falls smoothly into the
// peak, and returns with a 50 ms release. It
// works only where a peak would exceed the ceiling; elsewhere the audio passes at unity, delayed.
class TruePeakLimiter
{
public:
    static constexpr std::size_t oversampling = 4;
    static constexpr std::size_t tapsPerPhase = 16;

    // Allocates: never called while audio is processed. numChannels 1 or 2.
    void prepare (double sampleRate, std::size_t numChannels, double ceilingDbtp);
    void reset() noexcept;

    // Limits and delays the channels together, in place.
    void process (std::span<float* const> channels, std::size_t numSamples) noexcept;

    // The audio delay: the interpolator's, the lookahead and the interpolator's reach.
    [[nodiscard]] std::size_t getLatencySamples() const noexcept { return latencyForWindow (window); }
    [[nodiscard]] static std::size_t latencyFor (double sampleRate) noexcept { return latencyForWindow (lookaheadFor (sampleRate)); }

    // How many output samples had their gain reduced, and the deepest reduction in dB (0 for none).
    [[nodiscard]] std::uint64_t getLimitedSamples() const noexcept { return limitedSamples; }
    [[nodiscard]] double getDeepestReductionDb() const noexcept;

    // No value the interpolator gives exceeds the largest magnitude among its taps times this.
    [[nodiscard]] static double interpolatorBound() noexcept;

private:
    // The largest magnitude of the 4x interpolated signal between the middle two of tapsPerPhase
    // consecutive samples (oldest first).
    [[nodiscard]] static double interpolatedPeak (const float* taps) noexcept;

    [[nodiscard]] static std::size_t lookaheadFor (double sampleRate) noexcept;
    [[nodiscard]] static constexpr std::size_t latencyForWindow (std::size_t lookahead) noexcept
    {
        return interpolatorDelay + lookahead - 1 + interpolatorReach;
    }

    [[nodiscard]] bool isWindowAtUnity() const noexcept;
    void releaseDelayed (std::span<float* const> channels, std::size_t start, std::size_t n) noexcept;
    [[nodiscard]] bool isQuiet (std::span<float* const> channels, std::size_t start, std::size_t n) const noexcept;
    void delayOnly (std::span<float* const> channels, std::size_t start, std::size_t n) noexcept;
    void limit (std::span<float* const> channels, std::size_t start, std::size_t n, bool peaksMayExceed) noexcept;
    [[nodiscard]] double detectPeak() const noexcept;
    [[nodiscard]] double releasedGain (double averaged) noexcept;

    static constexpr std::size_t interpolatorDelay = tapsPerPhase / 2;
    static constexpr std::size_t interpolatorReach = tapsPerPhase / 2;
    // Stretches checked at once for a quiet pass: no peak near the ceiling, nothing to release.
    static constexpr std::size_t chunkLength = 256;

    std::size_t numChannels = 0;
    std::size_t window = 1;
    double ceilingLinear = 1.0;
    float quietLimit = 1.0f; // the largest sample that cannot make a peak over the ceiling
    double releaseCoefficient = 0.0;

    // Per channel: the interpolator's input history (a ring written twice over, so that the newest
    // samples always lie in one run) and the delay line.
    std::array<std::vector<float>, 2> history;
    std::array<std::vector<float>, 2> delayLine;
    std::size_t historyPosition = 0;
    // Per channel: for how many more steps a sample the detector must look at stays among the taps.
    std::array<std::size_t, 2> loudTaps {};
    std::size_t delayPosition = 0;

    SlidingWindowMinimum minimum;
    std::size_t minimumLength = 1;
    std::size_t quietSteps = 0; // steps in a row that asked for no reduction
    std::vector<double> heldGains;
    std::size_t heldPosition = 0;
    double heldSum = 0.0;
    double gain = 1.0;

    std::uint64_t limitedSamples = 0;
    double deepestGain = 1.0;
};

} // namespace vr::dsp
