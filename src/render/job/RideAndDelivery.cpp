// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideAndDelivery.h"

#include "LevelStatistics.h"
#include "PluginProcessor.h"

namespace vr::render
{

RideAndDelivery::RideAndDelivery (const RenderOptions& o, OpenedRender& r, TolvaneProcessor& p) : options (o), render (r), processor (p)
{
}

// Only a loudness target takes the searched delivery. A --true-peak without --loudness goes to
// renderOnce as a stage of its single render.
DeliveredRender::Result RideAndDelivery::run (const FileRenderer::Progress& progress)
{
    return options.loudnessLufs ? deliverToLoudness (progress) : renderOnce (progress);
}

DeliveredRender::Result RideAndDelivery::deliverToLoudness (const FileRenderer::Progress& progress)
{
    delivered.emplace (render.renderer(), processor, *options.loudnessLufs, options.truePeakDbtp.value_or (0.0), render.publishedCheck(),
                       options.deliveryMeasure());
    // Limiting is counted per LevelStatistics window so the report can show it per stretch of
    // audio.
    delivered->countLimitingPerWindow (LevelStatistics::windowSeconds);
    const auto result = delivered->run (render.input(), options.sidechain, render.output(), progress);
    // The stage points into the member delivered, so delivery() stays valid for as long as this
    // object does.
    stage = delivered->getDelivery();
    return result;
}

DeliveredRender::Result RideAndDelivery::renderOnce (const FileRenderer::Progress& progress)
{
    auto& renderer = render.renderer();
    const auto ceiling = options.truePeakDbtp.value_or (0.0);

    // In this branch loudnessLufs is empty, so this holds only when a true-peak ceiling was asked
    // for on its own.
    if (options.deliversLoudness())
    {
        stage = &ceilingOnly.emplace (0.0, ceiling);
        const auto ceilingStage = ceilingOnly->stageFor (renderer.getSampleRate(), renderer.getNumChannels());
        // Limiting windows are offset by the renderer's latency plus the ceiling stage's latency.
        ceilingOnly->countLimitingPerWindow (LevelStatistics::windowSeconds, renderer.getLatency() + ceilingStage.latency);
        renderer.setOutputStage (ceilingStage);
    }

    auto* published = render.publishedCheck();
    const auto rendered = PublishedCheck::process (renderer, published, progress);
    // Interrupted is set only for a cancel; any other error is left to ok and message.
    DeliveredRender::Result result { rendered.ok(), rendered.error == FileRenderer::Error::cancelled, rendered.message };

    // A ceiling alone is not searched: the limiter's ceiling that would hold is named instead.
    if (rendered.error == FileRenderer::Error::missedAsPublished)
    {
        // published is used only here, where the render reports it missed as published. The
        // message depends on whether the encoded file could be read back at all.
        result.message = ! published->published()
                             ? juce::String ("the encoded file could not be read back to be measured")
                             : "the encoded file measures " + published->describePublished() + ", over the ceiling of "
                                   + juce::String (ceiling, 1) + " dBTP; --true-peak " + juce::String (published->aim().ceilingDbtp, 1)
                                   + " will do";
    }

    return result;
}

} // namespace vr::render
