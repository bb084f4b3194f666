// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace vr::render
{

// Shows the renders' progress on standard error: on a terminal one redrawn bar (percent, elapsed
// time, speed as a multiple of real time); elsewhere one summary line per file. Called from the
// render threads.
class ProgressDisplay
{
public:
    ProgressDisplay (std::size_t numFiles, double totalAudioSeconds, bool quiet);

    void update (std::size_t file, double fraction, double audioSeconds);
    void finished (const juce::String& line);
    void error (const juce::String& line);

private:
    void drawBar();
    void clearBar();

    const bool terminal;
    const bool quiet;
    const double totalAudioSeconds;
    const juce::uint32 startMs;
    std::mutex mutex;
    std::vector<double> done; // seconds of audio done per file
    std::size_t ended = 0;    // files finished or failed
    juce::uint32 lastDrawMs = 0;
    bool barShown = false;
};

} // namespace vr::render
