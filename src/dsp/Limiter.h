// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "SlidingWindowMinimum.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vr::dsp
{

// Stereo-linked brickwall limiter with a fixed 2 ms lookahead: the gain for a sample is the mean of
// the last W envelope values, each at most the gain the loudest sample in the window requires, so
// no output sample exceeds the ceiling.
class Limiter
{
public:
    // The audio delay for a sample rate: round(2 ms), at least 1 sample.
    [[nodiscard]] static std::int64_t lookaheadSamplesFor (double sampleRate) noexcept;

    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void reset() noexcept;

    void setCeilingDb (float ceilingDb) noexcept;
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    // Limits and delays min(numChannels, channels.size()) channels together, in place.
    void process (std::span<float* const> channels, std::size_t numSamples) noexcept;

    // Deepest applied gain since the last call, in dB (0 without reduction, never below -120).
    float takePeakReductionDb() noexcept;

    [[nodiscard]] std::int64_t getLookaheadSamples() const noexcept { return lookaheadSamples; }
    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }

private:
    template <std::size_t FixedChannels>
    void processChannels (std::span<float* const> channels, std::size_t numProcessed, std::size_t numSamples) noexcept;

    // Largest finite magnitude over the channels at one sample index.
    template <std::size_t FixedChannels>
    [[nodiscard]] double peakAt (std::span<float* const> channels, std::size_t count, std::size_t i) const noexcept;

    // How many samples from start on ask for no reduction.
    template <std::size_t FixedChannels>
    [[nodiscard]] std::size_t countUnlimited (std::span<float* const> channels, std::size_t count, std::size_t start,
                                              std::size_t numSamples) const noexcept;

    template <std::size_t FixedChannels>
    void delayOnly (std::span<float* const> channels, std::size_t count, std::size_t start, std::size_t run) noexcept;

    void copyFromRing (const float* ring, std::size_t from, float* destination, std::size_t n) const noexcept;
    void copyToRing (const float* source, std::size_t n, float* ring, std::size_t to) const noexcept;

    [[nodiscard]] double requiredGain (double peak) const noexcept
    {
        return enabled && peak > ceilingLinear ? ceilingLinear / peak : 1.0;
    }

    double advanceEnvelope (double requiredGainValue) noexcept;

    // True when the full update would leave every value as it is and apply exactly unity gain:
    // the whole window and history hold 1.0 and the running sum is exact.
    [[nodiscard]] bool isAtRest() const noexcept;

    std::int64_t lookaheadSamples = 1;
    std::size_t windowLength = 2;
    std::size_t numChannels = 0;
    double ceilingLinear = 1.0;
    float ceilingAsFloatBelow = 1.0f; // the largest float not above ceilingLinear
    bool enabled = true;
    double releaseCoefficient = 0.0;
    std::vector<std::vector<float>> delayLines;
    std::vector<float> runScratch; // W samples: the inputs a delay-only run leaves in the ring
    SlidingWindowMinimum gainWindow;
    std::vector<double> envelopeHistory;
    std::size_t writeIndex = 0;
    double envelope = 1.0;
    double envelopeSum = 2.0;
    double minGain = 1.0;
    std::size_t unityRun = 0; // consecutive samples whose required gain and envelope were both 1
    double cycleSum = 0.0;    // in-order sum of the history values written in the current cycle
};

} // namespace vr::dsp
