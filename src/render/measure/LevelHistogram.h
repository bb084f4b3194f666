// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vr::render
{

// Levels counted in 0.01 dB steps from -120 to +30 dB: their percentiles to within 0.005 dB, in the
// same 60 KB however long the file.
class LevelHistogram
{
public:
    LevelHistogram();

    void add (double db);

    [[nodiscard]] std::size_t size() const noexcept { return total; }

    // The level at fraction p of the sorted levels (the nearest rank), the middle of its step;
    // -120 when there are none.
    [[nodiscard]] double percentile (double p) const;

private:
    static constexpr double lowestDb = -120.0, highestDb = 30.0, stepDb = 0.01;

    std::vector<std::uint32_t> counts;
    std::size_t total = 0;
};

} // namespace vr::render
