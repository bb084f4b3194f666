// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "ConversationMix.h"
#include "ProcessorSettings.h"
#include "RenderJob.h"
#include "RenderOptions.h"

#include <atomic>
#include <vector>

namespace vr::render
{

// A conversation rendered in two steps: its voices ridden into a mix (ConversationMix), kept under a
// hidden name beside the output, then the mix delivered as a single render delivers its ride (a
// RenderJob told that the mix is ridden already): the loudness and ceiling, the formats, and the tags
// of the first voice. The report and the summary hold each voice's ride beside the episode's figures.
class ConversationJob
{
public:
    // One settings per voice, in the order of options.inputs.
    ConversationJob (const RenderOptions& options, std::vector<ProcessorSettings> voiceSettings, RenderJob::ShowProgress display,
                     const std::atomic<bool>& interrupted);

    [[nodiscard]] RenderJob::Outcome run();

    // The options of the render that delivers the mix, which counts its time from startedAtMs.
    [[nodiscard]] static RenderOptions deliveryOptions (const RenderOptions& options, const juce::File& mix, double startedAtMs);

private:
    // "host.wav + guest.m4a"
    [[nodiscard]] static juce::String nameOf (const RenderOptions& options);
    [[nodiscard]] RenderJob::Outcome failed (const juce::String& why, bool wasInterrupted = false) const;
    [[nodiscard]] static juce::String voiceSummary (const ConversationMix::Voice& voice);
    // Empty when written (or not asked for), else what went wrong.
    [[nodiscard]] juce::String writePlots (const ConversationMix::Result& mix, double deliveryGainDb) const;
    [[nodiscard]] juce::var reportOf (juce::var episode, const ConversationMix::Result& mix) const;

    const RenderOptions& options;
    const std::vector<ProcessorSettings> voiceSettings;
    const RenderJob::ShowProgress display;
    const std::atomic<bool>& interrupted;
};

} // namespace vr::render
