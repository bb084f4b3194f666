// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FilePlayer.h"
#include "FileRenderJob.h"

#include <RiderEngine.h>

#include <juce_core/juce_core.h>

// The payloads of the events the editor sends to the page 30 times a second. Short keys keep
// the page's per-frame parsing cheap.
namespace vr
{
// One "meter" frame from the observations drained in a tick: loudest input and output peak,
// deepest limiter reduction, gain and target of the last. count must be at least 1.
[[nodiscard]] juce::var foldObservations (const dsp::RiderEngine::Observation* observations, int count);

// The export job as the page sees it (state, progress, output name, error key), in the state the
// caller read once: the job's thread may change it at any moment.
[[nodiscard]] juce::var renderJobAsVar (const FileRenderJob& job, FileRenderJob::State state);

// The file player as the page sees it, with the key of the last failed load.
[[nodiscard]] juce::var playerAsVar (const FilePlayer& player, const juce::String& playerError);
} // namespace vr
