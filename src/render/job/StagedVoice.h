// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "RenderOptions.h"
#include "TargetLearnPass.h"
#include "VoiceLevel.h"
#include "VoiceStaging.h"

#include <atomic>
#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// A render's first step: the voice measured where a delivery or Learn needs it, and the gain that
// brings it to the level the ride is made around (the plug-in's default target, read as the voice's
// loudness); a target set by a preset or by hand then stands where it stands against that level. A
// delivery rides the staged input throughout: Learn, the ride's choice, the ride. A render without
// a delivery stays the plug-in's: with Learn, Learn alone hears the staged input, and the target it
// learns is taken back to the recording's own level.
class StagedVoice
{
public:
    StagedVoice (const RenderOptions& options, const juce::File& input, TolvaneProcessor& processor, const std::atomic<bool>& interrupted);

    // Why the render is refused (a delivery of a recording with no voice, not allowed); empty when
    // it goes ahead.
    [[nodiscard]] juce::String refusal() const;

    // Learn's pass on the staged input.
    [[nodiscard]] TargetLearnPass::Result learn (TolvaneProcessor& processor, const std::atomic<bool>& interrupted) const;

    // The gain on the input of every pass that rides (1 where the ride is not staged).
    [[nodiscard]] float rideInputGain() const noexcept;
    [[nodiscard]] bool ridesStaged() const noexcept { return options.loudnessLufs.has_value() && decision.voiceFound; }

    [[nodiscard]] const std::optional<VoiceLevel::Measured>& voice() const noexcept { return measured; }
    [[nodiscard]] const VoiceStaging::Decision& staging() const noexcept { return decision; }
    [[nodiscard]] double rideLevelDb() const noexcept { return rideLevel; }

    // The gain the ride's input was given, dB.
    [[nodiscard]] double rideGainDb() const noexcept { return ridesStaged() ? decision.gainDb : 0.0; }

    // The level a voice is staged to: the plug-in's default target, whatever the ride's own.
    [[nodiscard]] static double defaultRideLevelDb (TolvaneProcessor& processor);

    // A staging gain as the samples are multiplied by it: every pass that stages a recording, a
    // conversation's too, gives the same float, and so rides the same samples.
    [[nodiscard]] static float linearGain (double gainDb) noexcept;

private:
    const RenderOptions& options;
    const juce::File input;
    double rideLevel = 0.0;
    std::optional<VoiceLevel::Measured> measured;
    VoiceStaging::Decision decision;
};

} // namespace vr::render
