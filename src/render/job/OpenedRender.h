// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AutomationLane.h"
#include "FileRenderer.h"
#include "PublishedCheck.h"
#include "RenderOptions.h"
#include "RideTrace.h"
#include "StreamedSideFile.h"

#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// The step that opens a render: the processor's renderer opened on the input (with the music) and the
// output, in every format the output may be written in; a lane played back where one is given;
// the trace that gathers the ride as it goes, and the lane file it writes; and for a lossy output
// with a delivery, the check of the file as published.
class OpenedRender
{
public:
    OpenedRender (const RenderOptions& options, std::size_t index, TolvaneProcessor& processor);

    // Empty when ready to render, else why not. A lane given is played into the ride parameter.
    [[nodiscard]] juce::String open (const std::optional<AutomationLane>& lane);

    [[nodiscard]] FileRenderer& renderer() noexcept { return fileRenderer; }
    [[nodiscard]] const FileRenderer& renderer() const noexcept { return fileRenderer; }
    [[nodiscard]] RideTrace& trace() noexcept { return *rideTrace; }
    [[nodiscard]] const RideTrace& trace() const noexcept { return *rideTrace; }
    [[nodiscard]] PublishedCheck* publishedCheck() noexcept { return checkAsPublished ? &*checkAsPublished : nullptr; }
    [[nodiscard]] const PublishedCheck* publishedCheck() const noexcept { return checkAsPublished ? &*checkAsPublished : nullptr; }
    [[nodiscard]] const juce::File& input() const noexcept { return inputFile; }
    [[nodiscard]] const juce::File& output() const noexcept { return outputFile; }
    [[nodiscard]] double seconds() const noexcept { return rideTrace->durationSeconds(); }

    // The tags, cover or chapters the output has no place for.
    [[nodiscard]] const juce::StringArray& metadataLeftOut() const noexcept { return leftOut; }

    // The lane written as the render went, moved into place. Empty on success (or with no lane
    // asked for), else what went wrong.
    [[nodiscard]] juce::String commitLane();

private:
    [[nodiscard]] juce::String problemOfTheInput() const;
    void followLane (const AutomationLane& lane);
    void checkAsPublishedWhereLossy();

    const RenderOptions& options;
    const std::size_t index;
    TolvaneProcessor& processor;
    const juce::File inputFile, outputFile;
    FileRenderer fileRenderer;
    juce::StringArray leftOut;
    std::optional<RideTrace> rideTrace;
    std::optional<StreamedSideFile> laneFile;
    std::optional<PublishedCheck> checkAsPublished;
};

} // namespace vr::render
