// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "LevelStatistics.h"
#include "LoudnessDelivery.h"
#include "RideChoice.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace vr::render
{

// The notes of a render's summary, each a line of its own under the first, in the words and units
// a user sets and reads them in; empty where there is nothing to say.
class RenderSummary
{
public:
    // "brought 6.4 dB up to -16.0 LUFS, true peaks held under -1.0 dBTP for 17.5 s, at most 6.3 dB"
    [[nodiscard]] static juce::String delivery (const LoudnessDelivery& delivery, const std::optional<double>& targetLevel,
                                                DeliveryMeasure measure);

    // The ride a delivery chose.
    [[nodiscard]] static juce::String chosenRide (const RideChoice::Tried& chosen);

    // Where the limiter worked more than the budget (empty where it did not, or without a target).
    [[nodiscard]] static juce::String overBudget (const LoudnessDelivery& delivery, double budgetDb,
                                                  const std::optional<double>& targetLevel, DeliveryMeasure measure, double ceilingDbtp);

    // An audiobook's noise floor, and what to do where it is above the stores' limit.
    [[nodiscard]] static juce::String noiseFloor (const std::optional<double>& floorDb, double highestAllowedDb);

    // "level spread 12.8 -> 8.0 dB, loudness -24.0 -> -16.0 LUFS, LRA 21.7 -> 16.9 LU, true peak -3.1 -> -1.0 dBTP"
    [[nodiscard]] static juce::String levels (const LevelStatistics::Comparison& levels);

    // "its voice (-39.0 LUFS) brought 21.0 dB up to the ride's -18.0 first"
    [[nodiscard]] static juce::String staging (double voiceLufs, double gainDb, double rideLevelDb);

    // Where the input never rose over the ride's idle threshold.
    [[nodiscard]] static juce::String rideHeldThroughout (float idleThresholdDb);

    // Where the input's 100 ms levels over the idle threshold spread over less than speech's do.
    [[nodiscard]] static juce::String steadyInput (double movementDb);

    // Where the ride was free to move for less than half the voiced time; empty otherwise.
    [[nodiscard]] static juce::String rideActivity (double shareOfVoiced, float idleThresholdDb);

    [[nodiscard]] static juce::String oneDecimal (double value);
    [[nodiscard]] static juce::String oneDecimal (const std::optional<double>& value); // "none" when empty

    // A ride free to move for less of the voiced time than this is called out.
    static constexpr double leastActiveShare = 0.5;
};

} // namespace vr::render
