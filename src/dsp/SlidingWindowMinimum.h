// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vr::dsp
{

// Minimum of the last W pushed values in amortised constant time (a monotonic deque in a fixed
// ring), exactly the value a scan of all W entries would give. Before W pushes, the window is
// filled up with the initial value.
class SlidingWindowMinimum
{
public:
    void prepare (std::size_t windowLength);
    void reset (double initialValue) noexcept;

    // Adds a value and returns the minimum of the window that now ends with it. Inline: the limiter
    // calls it for every sample.
    double push (double value) noexcept
    {
        // Values at or above the new one can never be the minimum again.
        while (count > 0 && ! (entries[wrap (head + count - 1)].value < value))
            --count;

        entries[wrap (head + count)] = { value, nextPosition };
        ++count;

        // Drop the front once it has left the window.
        if (entries[head].position + windowLength <= nextPosition)
        {
            head = wrap (head + 1);
            --count;
        }

        ++nextPosition;
        return entries[head].value;
    }

    // The same as n pushes of one value, in constant time.
    void pushRepeated (double value, std::uint64_t n) noexcept;

private:
    struct Entry
    {
        double value = 0.0;
        std::uint64_t position = 0;
    };

    [[nodiscard]] std::size_t wrap (std::size_t index) const noexcept { return index >= capacity ? index - capacity : index; }

    std::vector<Entry> entries;
    std::size_t capacity = 1;
    std::size_t windowLength = 1;
    std::size_t head = 0;
    std::size_t count = 0;
    std::uint64_t nextPosition = 0;
};

} // namespace vr::dsp
