// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "KWeightingFilter.h"
#include "LevelDetector.h"
#include "PeakDetector.h"

#include <cstddef>

namespace vr::dsp
{

// Runs the detection of two channels side by side, one channel per SIMD lane: the peak follower,
// the K-weighting filter and the level detector, fused into one loop so that their recursions
// overlap. Every lane performs exactly the scalar stages' operations in the same order, so each
// channel's result is bit-identical to running the stages one after the other; only the audio's
// copy in the lanes is filtered, never the audio.
class DetectorPair
{
public:
    struct Stages
    {
        KWeightingFilter& filter;
        LevelDetector& level;
        PeakDetector* peak; // null: no peak detection
    };

    // Channels `first` and `second` of `inputs` (second may be absent: pass noChannel) over
    // samples offset .. offset + count - 1.
    static void run (const float* const* inputs, std::size_t first, std::size_t second, std::size_t offset,
                     std::size_t count, bool kWeighted, Stages stages) noexcept;

    static constexpr std::size_t noChannel = static_cast<std::size_t> (-1);
};

} // namespace vr::dsp
