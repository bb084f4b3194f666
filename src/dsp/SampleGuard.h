// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace vr::dsp
{

// A NaN or infinity from a glitching host or upstream plug-in would poison every recursive state
// it reaches for good; stages that keep state treat such a sample as silence instead.
[[nodiscard]] inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// Where sound starts: the index of the first sample that is neither zero nor non-finite in any of
// the channels, or numSamples when there is none. Sample is float or const float.
template <typename Sample>
[[nodiscard]] std::size_t samplesBeforeSound (std::span<Sample* const> channels, std::size_t numSamples) noexcept
{
    for (std::size_t i = 0; i < numSamples; ++i)
        for (const auto* channel : channels)
            if ((channel[i] < 0.0f || channel[i] > 0.0f) && std::isfinite (channel[i]))
                return i;

    return numSamples;
}

} // namespace vr::dsp
