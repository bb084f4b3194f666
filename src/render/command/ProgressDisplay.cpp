// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ProgressDisplay.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <unistd.h>

namespace vr::render
{

ProgressDisplay::ProgressDisplay (std::size_t numFiles, double totalSeconds, bool beQuiet)
    : terminal (isatty (STDERR_FILENO) != 0), quiet (beQuiet), totalAudioSeconds (totalSeconds),
      startMs (juce::Time::getMillisecondCounter()), done (numFiles, 0.0)
{
}

void ProgressDisplay::update (std::size_t file, double fraction, double audioSeconds)
{
    if (quiet || ! terminal)
        return;

    const std::scoped_lock lock (mutex);
    // A render's passes that run at once, or again, report over the same part: the bar shows the
    // furthest any has got, so it only moves forward.
    done[file] = std::max (done[file], fraction * audioSeconds);
    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastDrawMs >= 100 || fraction >= 1.0)
    {
        lastDrawMs = now;
        drawBar();
    }
}

void ProgressDisplay::drawBar()
{
    const auto seconds = std::accumulate (done.begin(), done.end(), 0.0);
    const auto fraction = totalAudioSeconds > 0.0 ? std::min (1.0, seconds / totalAudioSeconds) : 1.0;
    const auto elapsed = (juce::Time::getMillisecondCounter() - startMs) / 1000.0;
    constexpr int width = 30;
    const auto filled = static_cast<int> (fraction * width);

    std::fprintf (stderr, "\r[%s%s] %3d%%  %d:%02d  x%.0f real time ", juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), static_cast<int> (fraction * 100.0),
                  static_cast<int> (elapsed) / 60, static_cast<int> (elapsed) % 60, elapsed > 0.0 ? seconds / elapsed : 0.0);
    std::fflush (stderr);
    barShown = true;
}

void ProgressDisplay::clearBar()
{
    if (barShown)
        std::fprintf (stderr, "\r%*s\r", 72, "");

    barShown = false;
}

void ProgressDisplay::finished (const juce::String& line)
{
    if (quiet)
        return;

    const std::scoped_lock lock (mutex);
    clearBar();
    std::fprintf (stderr, "%s\n", line.toRawUTF8());

    // The bar stays under the lines while other files render, and goes with the last.
    if (terminal && ++ended < done.size())
        drawBar();
}

void ProgressDisplay::error (const juce::String& line)
{
    const std::scoped_lock lock (mutex);
    clearBar();
    std::fprintf (stderr, "%s\n", line.toRawUTF8());

    if (terminal && ! quiet && ++ended < done.size())
        drawBar();
}

} // namespace vr::render
