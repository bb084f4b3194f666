// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Biquad.h"
#include "SampleGuard.h"

#include <cstddef>
#include <span>

namespace vr::dsp
{

// The K-weighting curve of ITU-R BS.1770 (high shelf, then high-pass), designed for the actual
// sample rate by the bilinear transform of the standard's analog prototypes.
class KWeightingFilter
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void reset() noexcept;

    float processSample (std::size_t channel, float x) noexcept;
    void process (std::size_t channel, std::span<float> samples) noexcept;

    [[nodiscard]] double magnitudeDb (double frequency) const noexcept;

    [[nodiscard]] const Biquad& getShelfStage() const noexcept { return shelfStage; }
    [[nodiscard]] const Biquad& getHighPassStage() const noexcept { return highPassStage; }

    // Per-channel states, for callers that fuse the filter with other stages in one loop.
    [[nodiscard]] Biquad::State& shelfStateFor (std::size_t channel) noexcept { return shelfStage.stateFor (channel); }
    [[nodiscard]] Biquad::State& highPassStateFor (std::size_t channel) noexcept { return highPassStage.stateFor (channel); }

    // One sample through both stages, each narrowed to float and guarded as processSample does.
    [[nodiscard]] static float step (const Biquad::Coefficients& shelf, Biquad::State& shelfState,
                                     const Biquad::Coefficients& highPass, Biquad::State& highPassState, float x) noexcept
    {
        const auto shelved = static_cast<float> (Biquad::step (shelf, shelfState, static_cast<double> (finiteOrSilence (x))));
        return static_cast<float> (Biquad::step (highPass, highPassState, static_cast<double> (finiteOrSilence (shelved))));
    }

private:
    void designFor (double sampleRate) noexcept;

    Biquad shelfStage;
    Biquad highPassStage;
};

} // namespace vr::dsp
