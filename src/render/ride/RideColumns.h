// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "RiderEngine.h"

#include <cstddef>
#include <vector>

namespace vr::render
{

// A whole render's ride reduced, as it arrives, to what a picture one pixel per column can show:
// per column the loudest input and output and the mean target and gain. Its size depends on the
// picture's width, not on the file's length.
class RideColumns
{
public:
    struct Column
    {
        double input = -120.0, output = -120.0, target = 0.0, gain = 0.0;
    };

    static constexpr std::size_t maxColumns = 1116;

    // updates: how many the input gives (one per 32 samples). gainDelay: updates between an update
    // and the one whose gain reaches its audio (the lookahead).
    RideColumns (std::size_t updates, std::size_t gainDelay);

    // Update index, in order from 0; those past the input's are ignored.
    void add (std::size_t index, const vr::dsp::RiderEngine::Observation& observation);

    // The columns, the output raised by extraGainDb (a delivery gain applied after the ride).
    [[nodiscard]] std::vector<Column> finish (double extraGainDb) const;

private:
    struct Sums
    {
        double input = -120.0, loudestOutput = -1.0e300, targets = 0.0, gains = 0.0;
        std::size_t count = 0;
    };

    // The column an update lies in: the updates are split into equal runs, the first ones shorter.
    struct Cursor
    {
        std::size_t column = 0, end = 0;
    };

    void advance (Cursor& cursor, std::size_t index) const noexcept;
    void addOutput (std::size_t index, float reachedGainDb);

    std::size_t updates, delay, count;
    std::vector<Sums> sums;
    std::vector<float> recentInputDb; // a ring of the last delay + 1 inputs, for their outputs
    Cursor inputCursor, outputCursor;
    std::size_t received = 0, outputsDone = 0;
    float lastGainDb = 0.0f;
};

} // namespace vr::render
