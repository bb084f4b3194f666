#pragma once

#include <cmath>

namespace vr::dsp
{

// A NaN or infinity from a glitching host or upstream plug-in would poison every recursive state
// it reaches for good; stages that keep state treat such a sample as silence instead.
[[nodiscard]] inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

} // namespace vr::dsp
