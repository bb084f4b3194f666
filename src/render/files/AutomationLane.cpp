// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AutomationLane.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace vr::render
{

namespace
{
// The whole text as a finite number, with a point for the decimals whatever the locale says.
std::optional<double> parseNumber (const juce::String& text)
{
    // from_chars refuses a leading '+', so it is stepped over first. The whole trimmed text must
    // be consumed.
    const auto trimmed = text.trim().toStdString();
    const auto* first = trimmed.data();
    const auto* last = first + trimmed.size();
    double value = 0.0;

    if (first != last && *first == '+')
        ++first;

    const auto [end, error] = std::from_chars (first, last, value);

    // first == last catches an empty text or a lone "+". The isfinite test refuses "inf" and
    // "nan", which from_chars accepts.
    if (error != std::errc() || end != last || first == last || ! std::isfinite (value))
        return {};

    return value;
}

bool hasLetters (const juce::String& line)
{
    return line.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}
} // namespace

LoadedLane AutomationLane::load (const juce::File& file)
{
    if (! file.existsAsFile())
        return { {}, "the ride automation " + file.getFullPathName() + " is not a file" };

    juce::String text;

    if (juce::FileInputStream stream (file); stream.openedOk())
        text = stream.readEntireStreamAsString();
    else
        return { {}, "cannot read the ride automation " + file.getFullPathName() };

    return parse (text, file.getFullPathName());
}

LoadedLane AutomationLane::parse (const juce::String& text, const juce::String& name)
{
    std::vector<Point> points;
    juce::StringArray lines;
    lines.addLines (text);
    auto headerAllowed = true;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // The number counts blank and # lines too, so it matches the line in the file.
        const auto where = name + ", line " + juce::String (i + 1) + ": ";
        const auto comma = line.indexOfChar (',');
        // A line with no comma, or one that starts with a comma, has no numbers. Everything after
        // the first comma must be one number, so a third column fails.
        const auto seconds = comma > 0 ? parseNumber (line.substring (0, comma)) : std::nullopt;
        const auto gainDb = comma > 0 ? parseNumber (line.substring (comma + 1)) : std::nullopt;

        // Only the first line that is neither blank nor a comment can be skipped as a header, and
        // only if it fails to parse and has a letter. "time,gain" is skipped; "1;2" there is
        // refused.
        if ((! seconds || ! gainDb) && std::exchange (headerAllowed, false) && hasLetters (line))
            continue;

        headerAllowed = false;

        if (! seconds || ! gainDb)
            return { {}, where + "expected seconds,dB but found \"" + line + "\"" };

        // Times must rise strictly, so a repeated time is refused too. This keeps gainDbAt from
        // dividing by zero.
        if (! points.empty() && *seconds <= points.back().seconds)
            return { {}, where + "the times must rise from line to line" };

        points.push_back ({ *seconds, static_cast<float> (*gainDb) });
    }

    if (points.empty())
        return { {}, name + " holds no point of a ride (lines of seconds,dB)" };

    return { AutomationLane (std::move (points)), {} };
}

// upper_bound finds the first point later than seconds. With points (1, 0) and (3, -6), 2 s gives
// a fraction of 0.5 and -3 dB, and 3 s itself gives -6. There is always a point, because parse
// refuses an empty lane.
float AutomationLane::gainDbAt (double seconds) const noexcept
{
    const auto later = std::upper_bound (points.begin(), points.end(), seconds,
                                         [] (double t, const Point& p) { return t < p.seconds; });

    if (later == points.begin())
        return points.front().gainDb;

    if (later == points.end())
        return points.back().gainDb;

    const auto& a = *(later - 1);
    const auto& b = *later;
    const auto fraction = (seconds - a.seconds) / (b.seconds - a.seconds);
    return static_cast<float> (a.gainDb + fraction * (b.gainDb - a.gainDb));
}

} // namespace vr::render
