// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideColumns.h"

#include <algorithm>

namespace vr::render
{

// With fewer updates than maxColumns, each update gets a column of its own. The ring starts at the
// engine's floor, so any output read before its input arrives is low.
RideColumns::RideColumns (std::size_t inputUpdates, std::size_t gainDelay)
    : updates (inputUpdates),
      delay (gainDelay),
      count (std::min (maxColumns, inputUpdates)),
      sums (count),
      recentInputDb (gainDelay + 1, vr::dsp::RiderEngine::floorDb)
{
    // The first column ends at updates / count, so 2500 updates over 1116 columns end it at 2. No
    // updates means no columns, and this check keeps the division from being by zero.
    inputCursor.end = outputCursor.end = count == 0 ? 0 : updates / count;
}

void RideColumns::advance (Cursor& cursor, std::size_t index) const noexcept
{
    // The cursor only moves forward, so indexes must come in rising order. The last column never
    // moves on, so any later index lands there. The max makes each column at least one update
    // long: with 2500 over 1116, column 1 ends at max(2 + 1, 4) = 4 and covers updates 2 and 3.
    while (index >= cursor.end && cursor.column + 1 < count)
    {
        ++cursor.column;
        cursor.end = std::max (cursor.column * updates / count + 1, (cursor.column + 1) * updates / count);
    }
}

void RideColumns::add (std::size_t index, const vr::dsp::RiderEngine::Observation& observation)
{
    // Updates from the render's tail, past the input's length, have no column.
    if (index >= updates)
        return;

    advance (inputCursor, index);
    auto& column = sums[inputCursor.column];
    // The input keeps the loudest value in its column. Targets and gains are summed here and
    // divided by the count in finish.
    column.input = std::max (column.input, static_cast<double> (observation.inputDb));
    column.targets += observation.targetDb;
    column.gains += observation.gainDb;
    ++column.count;

    // The slot written here is read again by addOutput delay updates later. It is next overwritten
    // only at index + 1, when index - delay wraps to the same slot.
    recentInputDb[index % recentInputDb.size()] = observation.inputDb;
    lastGainDb = observation.gainDb;
    received = index + 1;

    // This update's gain is the one that reaches the audio of the update delay before it.
    if (index >= delay)
        addOutput (index - delay, observation.gainDb);
}

void RideColumns::addOutput (std::size_t index, float reachedGainDb)
{
    advance (outputCursor, index);
    auto& column = sums[outputCursor.column];
    // The output is the input of update index plus the gain that reached that update's audio.
    const auto output = static_cast<double> (recentInputDb[index % recentInputDb.size()] + reachedGainDb);
    column.loudestOutput = std::max (column.loudestOutput, output);
    // outputsDone tells finish which outputs still lack a gain.
    outputsDone = index + 1;
}

std::vector<RideColumns::Column> RideColumns::finish (double extraGainDb) const
{
    // The last updates' audio is reached by gains past the input's end: the last gain stands in.
    auto complete = *this;

    // Every update received since the last output gets the last gain. After this, each column that
    // has inputs also has an output.
    for (auto index = outputsDone; index < received; ++index)
        complete.addOutput (index, lastGainDb);

    std::vector<Column> columns;
    columns.reserve (count);

    for (const auto& column : complete.sums)
    {
        // A column stays empty only when too few updates arrived to reach it, so the result can be
        // shorter than count.
        if (column.count == 0)
            continue;

        const auto updatesInColumn = static_cast<double> (column.count);
        // The floor of -120 matches Column's default and keeps the -1e300 start out of the result.
        columns.push_back ({ column.input, std::max (-120.0, column.loudestOutput + extraGainDb), column.targets / updatesInColumn,
                             column.gains / updatesInColumn });
    }

    return columns;
}

} // namespace vr::render
