// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StagedVoice.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <cmath>

namespace vr::render
{

StagedVoice::StagedVoice (const RenderOptions& o, const juce::File& file, TolvaneProcessor& processor, const std::atomic<bool>& interrupted)
    : options (o), input (file)
{
    rideLevel = defaultRideLevelDb (processor);

    // A file that cannot be measured is left to the render's own reading, which says why.
    // A conversation's mix holds voices staged and ridden already.
    if ((options.loudnessLufs || options.learn) && ! options.mixed)
        if ((measured = VoiceLevel::measure (input, interrupted)))
            decision = VoiceStaging::decide (*measured, rideLevel);
}

juce::String StagedVoice::refusal() const
{
    // Silence, or less than a gating block, is the delivery's to refuse: it says there is no loudness.
    if (! options.loudnessLufs || ! measured || ! measured->loudnessLufs || decision.voiceFound || options.allowNoVoice)
        return {};

    return decision.noVoice + "; --allow-no-voice delivers it anyway";
}

// The plug-in's default target, not the ride's as set: a state saved from a chosen ride then stages
// the recording as the render that chose it did.
double StagedVoice::defaultRideLevelDb (TolvaneProcessor& processor)
{
    const auto* target = processor.getValueTreeState().getParameter (vr::ids::target);
    return target->convertFrom0to1 (target->getDefaultValue());
}

float StagedVoice::linearGain (double gainDb) noexcept
{
    return static_cast<float> (std::pow (10.0, gainDb / 20.0));
}

float StagedVoice::rideInputGain() const noexcept
{
    return linearGain (rideGainDb());
}

TargetLearnPass::Result StagedVoice::learn (TolvaneProcessor& processor, const std::atomic<bool>& interrupted) const
{
    auto learned = TargetLearnPass::run (processor, input, interrupted, linearGain (decision.gainDb));

    if (! learned.targetDb || ridesStaged() || ! decision.voiceFound)
        return learned;

    // Learned on the staged input: on the recording's own scale for a ride that is not staged.
    auto* target = processor.getValueTreeState().getParameter (vr::ids::target);
    const auto heard = *learned.targetDb - static_cast<float> (decision.gainDb);
    const auto recordingsTarget = target->getNormalisableRange().snapToLegalValue (heard);
    target->setValueNotifyingHost (target->convertTo0to1 (recordingsTarget));
    learned.targetDb = recordingsTarget;

    if (std::abs (heard - recordingsTarget) > 0.05f)
        learned.note = "Learn heard the voice at " + juce::String (heard, 1) + " dB, outside Target's range: set to "
                       + juce::String (recordingsTarget, 1) + " (with --loudness the recording is brought to the ride's level first)";

    return learned;
}

} // namespace vr::render
