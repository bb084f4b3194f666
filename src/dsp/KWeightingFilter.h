#pragma once

#include "Biquad.h"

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

private:
    void designFor (double sampleRate) noexcept;

    Biquad shelfStage;
    Biquad highPassStage;
};

} // namespace vr::dsp
