// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ProcessorSettings.h"
#include "ProgressDisplay.h"
#include "RenderOptions.h"

#include <atomic>

namespace vr::render
{

// One input rendered with a processor of its own: settings, an optional learn pass, the render,
// and the figures for the report and the plot.
class RenderJob
{
public:
    struct Outcome
    {
        bool ok = false;
        bool interrupted = false;
        juce::String message; // the error, or the summary line
        juce::var report;     // the file's part of the report
        juce::MemoryBlock state;
    };

    RenderJob (const RenderOptions& options, const ProcessorSettings& settings, std::size_t index, ProgressDisplay& display,
               const std::atomic<bool>& interrupted);

    [[nodiscard]] Outcome run();

private:
    [[nodiscard]] juce::var settingsOf (TolvaneProcessor& processor) const;

    const RenderOptions& options;
    const ProcessorSettings& settings;
    const std::size_t index;
    ProgressDisplay& display;
    const std::atomic<bool>& interrupted;
};

} // namespace vr::render
