// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SlidingWindowMinimum.h"

#include <algorithm>

namespace vr::dsp
{

void SlidingWindowMinimum::prepare (std::size_t newWindowLength)
{
    windowLength = std::max<std::size_t> (newWindowLength, 1);
    capacity = windowLength + 1;
    entries.assign (capacity, Entry {});
    reset (1.0);
}

void SlidingWindowMinimum::reset (double initialValue) noexcept
{
    // The initial fill behaves as windowLength equal values pushed before the first real one;
    // only the latest of equal values is kept, so one entry stands for all of them.
    head = 0;
    count = 1;
    entries[0] = { initialValue, windowLength - 1 };
    nextPosition = windowLength;
}

void SlidingWindowMinimum::pushRepeated (double value, std::uint64_t n) noexcept
{
    if (n == 0)
        return;

    while (count > 0 && ! (entries[wrap (head + count - 1)].value < value))
        --count;

    // Of n equal values only the latest can matter.
    nextPosition += n;
    entries[wrap (head + count)] = { value, nextPosition - 1 };
    ++count;

    while (entries[head].position + windowLength < nextPosition)
    {
        head = wrap (head + 1);
        --count;
    }
}

} // namespace vr::dsp
