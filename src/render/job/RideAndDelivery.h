// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveredRender.h"
#include "LoudnessDelivery.h"
#include "OpenedRender.h"
#include "RenderOptions.h"

#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// The step that writes the output: the ride, and the delivery the options ask for. A loudness
// target brings its own passes (a ride kept for the search, the search, the render); a ceiling
// alone is a stage of the one render; without either the render is the plug-in's, as it is.
class RideAndDelivery
{
public:
    RideAndDelivery (const RenderOptions& options, OpenedRender& render, TolvaneProcessor& processor);

    [[nodiscard]] DeliveredRender::Result run (const FileRenderer::Progress& progress);

    // The delivery stage that was kept; null without one.
    [[nodiscard]] const LoudnessDelivery* delivery() const noexcept { return stage; }

private:
    [[nodiscard]] DeliveredRender::Result deliverToLoudness (const FileRenderer::Progress& progress);
    [[nodiscard]] DeliveredRender::Result renderOnce (const FileRenderer::Progress& progress);

    const RenderOptions& options;
    OpenedRender& render;
    TolvaneProcessor& processor;
    std::optional<DeliveredRender> delivered;
    std::optional<LoudnessDelivery> ceilingOnly;
    const LoudnessDelivery* stage = nullptr;
};

} // namespace vr::render
