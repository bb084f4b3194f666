#include "EditorEvents.h"

#include <algorithm>

namespace vr
{
juce::var foldObservations (const dsp::RiderEngine::Observation* observations, int count)
{
    jassert (count >= 1);

    auto inputDb = observations[0].inputDb;
    auto outputPeakDb = observations[0].outputPeakDb;
    auto reductionDb = observations[0].reductionDb;

    for (int i = 1; i < count; ++i)
    {
        inputDb = std::max (inputDb, observations[i].inputDb);
        outputPeakDb = std::max (outputPeakDb, observations[i].outputPeakDb);
        reductionDb = std::min (reductionDb, observations[i].reductionDb);
    }

    const auto& last = observations[count - 1];
    auto frame = std::make_unique<juce::DynamicObject>();
    frame->setProperty ("i", static_cast<double> (inputDb));
    frame->setProperty ("g", static_cast<double> (last.gainDb));
    frame->setProperty ("t", static_cast<double> (last.targetDb));
    frame->setProperty ("o", static_cast<double> (outputPeakDb));
    frame->setProperty ("r", static_cast<double> (reductionDb));
    return juce::var (frame.release());
}

juce::var renderJobAsVar (const FileRenderJob& job, FileRenderJob::State jobState)
{
    static constexpr const char* stateNames[] = { "running", "done", "failed" };
    const auto state = std::clamp (static_cast<int> (jobState), 0, 2);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("s", stateNames[state]);
    object->setProperty ("p", job.getProgress());
    object->setProperty ("name", job.getOutput().getFileName());
    object->setProperty ("e", FileRenderer::pageKeyOf (job.getError()));
    return juce::var (object.release());
}

juce::var playerAsVar (const FilePlayer& player, const juce::String& playerError)
{
    const auto loaded = player.isLoaded();

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("f", loaded ? player.getFile().getFileName() : juce::String());
    object->setProperty ("p", player.isPlaying());
    object->setProperty ("l", player.isLooping());
    object->setProperty ("t", player.getPosition());
    object->setProperty ("d", player.getDuration());
    object->setProperty ("e", playerError);
    return juce::var (object.release());
}
} // namespace vr
