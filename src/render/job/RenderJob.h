// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderer.h"
#include "LevelStatistics.h"
#include "ProcessorSettings.h"
#include "RenderOptions.h"
#include "RideChoice.h"
#include "TargetLearnPass.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TolvaneProcessor;

namespace vr::render
{

class LoudnessDelivery;
class OpenedRender;
class StagedVoice;

// One input rendered with a processor of its own, as a sequence of steps: the processor set up, the
// voice staged, Learn's pass, the render opened, the ride chosen for a delivery, the ride and its
// delivery, the side files, the figures measured, the summary and the report.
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
        double deliveryGainDb = 0.0; // the delivery's one gain, 0 without one
    };

    // Told the fraction done (0 to 1) and the input's length in seconds; from two threads at once
    // while the ride is chosen.
    using ShowProgress = std::function<void (double fraction, double audioSeconds)>;

    RenderJob (const RenderOptions& options, const ProcessorSettings& settings, std::size_t index, ShowProgress display,
               const std::atomic<bool>& interrupted);

    [[nodiscard]] Outcome run();

private:
    // What choosing the ride gives the steps after it: why no ride can be delivered, else the
    // choice with every ride it tried, whether a candidate replaced the ride as set, and the share
    // of the progress the choice took.
    struct ChosenRide
    {
        juce::String error;
        std::optional<RideChoice::Result> choice;
        bool replaced = false;
        double progressShare = 0.0;
    };

    // What the render measured for its summary and report.
    struct Measured
    {
        std::optional<double> noiseFloorDb;
        std::optional<LevelStatistics::Comparison> levels;
    };

    [[nodiscard]] std::unique_ptr<TolvaneProcessor> prepareProcessor() const;
    [[nodiscard]] TargetLearnPass::Result learnTarget (TolvaneProcessor& processor, const StagedVoice& voice) const;
    [[nodiscard]] ChosenRide chooseRide (TolvaneProcessor& processor, const OpenedRender& render, const StagedVoice& voice) const;
    [[nodiscard]] juce::String writeSideFiles (OpenedRender& render, const LoudnessDelivery* delivery, const StagedVoice& voice) const;
    [[nodiscard]] Measured measure (const OpenedRender& render, const StagedVoice& voice) const;
    [[nodiscard]] juce::StringArray summaryOf (const OpenedRender& render, const LoudnessDelivery* delivery, const ChosenRide& ride,
                                               const StagedVoice& voice, const Measured& measured) const;
    [[nodiscard]] juce::String headlineFigures (const OpenedRender& render) const;
    [[nodiscard]] juce::String voiceNotes (const OpenedRender& render, const StagedVoice& voice) const;
    [[nodiscard]] juce::var reportOf (const OpenedRender& render, TolvaneProcessor& processor, const LoudnessDelivery* delivery,
                                      const ChosenRide& ride, const StagedVoice& voice, const Measured& measured,
                                      std::optional<float> learnedTarget, double renderSeconds) const;

    [[nodiscard]] juce::String inputName() const;
    // Why this recording's target is not the one named ("mono: ..."), or empty.
    [[nodiscard]] juce::String loudnessRule (const StagedVoice& voice) const;
    [[nodiscard]] bool showProgress (double fraction, double audioSeconds) const;
    [[nodiscard]] double renderShare() const;
    [[nodiscard]] Outcome failed (const juce::String& why, bool wasInterrupted = false) const;

    RenderOptions options; // a copy: the podcast rule sets this recording's target
    const ProcessorSettings& settings;
    const std::size_t index;
    const ShowProgress display;
    const std::atomic<bool>& interrupted;
};

} // namespace vr::render
