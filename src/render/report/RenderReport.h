// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "LevelStatistics.h"
#include "LoudnessDelivery.h"
#include "PublishedCheck.h"
#include "RideChoice.h"
#include "VoiceLevel.h"
#include "VoiceStaging.h"

#include <juce_core/juce_core.h>

#include <optional>

class TolvaneProcessor;

namespace vr::render
{

// The pieces of a file's part of the report, as JSON values under the names
// docs/command-line.md gives them.
class RenderReport
{
public:
    // Every parameter's plain value, under its id.
    [[nodiscard]] static juce::var settingsOf (TolvaneProcessor& processor);

    [[nodiscard]] static juce::var figures (const LevelFigures& figures);

    // The settings chosen (the parameters' ids, as the plug-in takes them) and every candidate tried.
    [[nodiscard]] static juce::var chosenRide (const RideChoice::Result& choice);

    // Every ride the choice tried, the ride as set first, each with why it was taken or passed over.
    [[nodiscard]] static juce::var ridesTried (const RideChoice::Result& choice);

    // What the lossy file holds once decoded, and how many encodes it took to keep the promise.
    [[nodiscard]] static juce::var published (const PublishedCheck& check);

    // The limiter's time also as a share of the time the voice was heard (the report's windows
    // above the gate), where there was any.
    [[nodiscard]] static juce::var delivery (const LoudnessDelivery& delivery, const std::optional<double>& targetLevel,
                                             std::optional<double> limitedVoicedSeconds, std::optional<double> voicedSeconds);

    // The voice as measured, whether it was found, and the gain that brought it to the ride's level.
    [[nodiscard]] static juce::var voice (const VoiceLevel::Measured& voice, const VoiceStaging::Decision& staging, double stagingGainDb,
                                          double rideLevelDb);

    [[nodiscard]] static juce::var orNull (const std::optional<double>& value);

private:
    [[nodiscard]] static juce::var triedRide (const RideChoice::Tried& tried);
};

} // namespace vr::render
