// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

namespace vr::render
{

// How deep the limiters reach on a ride's peaks: the plug-in's own limiter, and the delivery's after
// it at a gain chosen later. Each update's reduction by the plug-in and peak after it are kept as the
// highest peak per step of reduction, so the two limiters' work on the same peak adds up while
// their work on different peaks does not, in a size that does not grow with the file. Within a
// step the deepest reduction and the highest peak may come from different updates: the reach may
// be overstated by up to a step, never understated.
class LimiterReach
{
public:
    // reductionDb: the plug-in's limiter on this update (0 or less); peakDb: the output's sample peak.
    void add (float reductionDb, float peakDb) noexcept;

    // The deepest reduction of both limiters together on any update (0 or more), with the output
    // raised by gainDb and the delivery's limiter holding its sample peaks under ceilingDb.
    [[nodiscard]] double deepestDb (double gainDb, double ceilingDb) const noexcept;

private:
    static constexpr float stepDb = 0.25f;
    static constexpr std::size_t steps = 193; // 0 to 48 dB of reduction; deeper ones join the last

    struct Step
    {
        bool used = false;
        float deepestDb = 0.0f; // positive
        float highestPeakDb = -200.0f;
    };

    std::array<Step, steps> byReduction {};
};

} // namespace vr::render
