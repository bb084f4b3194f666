// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "Biquad.h"

#include <cstddef>
#include <span>

namespace vr::dsp
{

// A broad presence lift: peaks of 2 dB at 2 kHz and 3 dB at 3 kHz (q 1), scaled by one amount.
class GridEq
{
public:
    void prepare (double sampleRate, std::size_t maxBlockSize, std::size_t numChannels);
    void reset() noexcept;

    // 0 to 100 %; redesigns both peaks and leaves the filter states as they are.
    void setAmount (float percent) noexcept;

    float processSample (std::size_t channel, float x) noexcept;
    void process (std::size_t channel, std::span<float> samples) noexcept;

    [[nodiscard]] double magnitudeDb (double frequency) const noexcept;
    [[nodiscard]] bool isEnabled() const noexcept { return enabled; }

private:
    bool enabled = false;
    Biquad lowPeak;
    Biquad highPeak;
};

} // namespace vr::dsp
