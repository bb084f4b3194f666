// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vr::render
{

struct LoadedLane;

// A gain lane for Read mode: points of (seconds, dB) on the session's timeline, read from a CSV
// file of two columns, and the gain between them by straight lines (the way hosts play a lane).
class AutomationLane
{
public:
    struct Point
    {
        double seconds = 0.0;
        float gainDb = 0.0f;
    };

    // Lines "seconds,dB" in rising time; blank lines, lines starting with # and one header line
    // of words are skipped. A malformed line is refused with its number.
    [[nodiscard]] static LoadedLane load (const juce::File& file);
    [[nodiscard]] static LoadedLane parse (const juce::String& text, const juce::String& name);

    // The gain at a time; before the first point the first value, after the last the last.
    [[nodiscard]] float gainDbAt (double seconds) const noexcept;

private:
    explicit AutomationLane (std::vector<Point> pointsInOrder) : points (std::move (pointsInOrder)) {}

    std::vector<Point> points;
};

// A lane, or why there is none.
struct LoadedLane
{
    std::optional<AutomationLane> lane;
    juce::String error;
};

} // namespace vr::render
