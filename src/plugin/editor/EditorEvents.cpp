// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorEvents.h"

#include "PageProtocol.h"

#include <algorithm>
#include <array>

namespace vr
{
// Folds a tick's observations into one frame so that peaks between frames are not lost: the levels
// take the maximum and the reduction the minimum, since a deeper reduction is more negative; for
// example, reductions of -1, -3 and 0 dB give -3.
juce::var foldObservations (const dsp::RiderEngine::Observation* observations, int count)
{
    jassert (count >= 1);

    // Seeding from the first observation needs no sentinel value, which is why count must be at
    // least 1.
    auto inputDb = observations[0].inputDb;
    auto outputPeakDb = observations[0].outputPeakDb;
    auto reductionDb = observations[0].reductionDb;

    for (int i = 1; i < count; ++i)
    {
        inputDb = std::max (inputDb, observations[i].inputDb);
        outputPeakDb = std::max (outputPeakDb, observations[i].outputPeakDb);
        reductionDb = std::min (reductionDb, observations[i].reductionDb);
    }

    // Gain and target are the state at the end of the tick, so they come from the last observation
    // rather than from an extreme.
    const auto& last = observations[count - 1];
    // Once released, the object is owned by the var's reference count, so the unique_ptr only
    // guards it until then; the floats go in as double, the var's floating type.
    auto frame = std::make_unique<juce::DynamicObject>();
    frame->setProperty (page::meter::input.key, static_cast<double> (inputDb));
    frame->setProperty (page::meter::gain.key, static_cast<double> (last.gainDb));
    frame->setProperty (page::meter::target.key, static_cast<double> (last.targetDb));
    frame->setProperty (page::meter::outputPeak.key, static_cast<double> (outputPeakDb));
    frame->setProperty (page::meter::reduction.key, static_cast<double> (reductionDb));
    return juce::var (frame.release());
}

juce::var renderJobAsVar (const FileRenderJob& job, FileRenderJob::State jobState)
{
    // FileRenderJob::State's first three, in its order.
    static constexpr std::array stateWords { page::renderState::running, page::renderState::done, page::renderState::failed };
    // Clamping maps any state after the third, and any negative value, to the last word, so
    // stateWords is never read out of range.
    const auto state = static_cast<std::size_t> (std::clamp (static_cast<int> (jobState), 0, 2));

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (page::render::state.key, stateWords[state].key);
    object->setProperty (page::render::progress.key, job.getProgress());
    object->setProperty (page::render::name.key, job.getOutput().getFileName());
    object->setProperty (page::render::error.key, FileRenderer::pageKeyOf (job.getError()));
    return juce::var (object.release());
}

juce::var playerAsVar (const FilePlayer& player, const juce::String& playerError)
{
    const auto loaded = player.isLoaded();

    auto object = std::make_unique<juce::DynamicObject>();
    // A player with nothing loaded sends an empty name rather than whatever its file reports.
    object->setProperty (page::player::file.key, loaded ? player.getFile().getFileName() : juce::String());
    object->setProperty (page::player::playing.key, player.isPlaying());
    object->setProperty (page::player::looping.key, player.isLooping());
    object->setProperty (page::player::position.key, player.getPosition());
    object->setProperty (page::player::duration.key, player.getDuration());
    object->setProperty (page::player::error.key, playerError);
    return juce::var (object.release());
}
} // namespace vr
