// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderSummary.h"

namespace vr::render
{

juce::String RenderSummary::oneDecimal (double value)
{
    // This gives one place after the point, e.g. 6.37 gives "6.4".
    return juce::String (value, 1);
}

juce::String RenderSummary::oneDecimal (const std::optional<double>& value)
{
    // An empty value reads "none", so a missing loudness still fills its place in the sentence.
    return value ? oneDecimal (*value) : juce::String ("none");
}

juce::String RenderSummary::delivery (const LoudnessDelivery& delivery, const std::optional<double>& targetLevel, DeliveryMeasure measure)
{
    juce::String text;

    // Without a target the gain clause is dropped and the text opens at the ceiling. The sign
    // picks the verb and the magnitude is shown unsigned: -3.2 gives "taken 3.2 dB down", and 0
    // gives "brought 0.0 dB up".
    if (targetLevel)
        text << (delivery.getGainDb() >= 0.0 ? "brought " : "taken ") << oneDecimal (std::abs (delivery.getGainDb()))
             << (delivery.getGainDb() >= 0.0 ? " dB up" : " dB down") << " to " << oneDecimal (*targetLevel) << " " << unitOf (measure) << ", ";

    text << "true peaks held under " << oneDecimal (delivery.getCeilingDbtp()) << " dBTP";

    // The time and depth are added only where the limiter worked at all. deepestReductionDb is
    // negative, so it is negated to read as a positive dB figure.
    if (delivery.limitedSeconds() > 0.0)
        text << " for " << oneDecimal (delivery.limitedSeconds()) << " s, at most " << oneDecimal (-delivery.deepestReductionDb()) << " dB";

    return text;
}

juce::String RenderSummary::chosenRide (const RideChoice::Tried& chosen)
{
    juce::String text;
    // A missing loudness range shows as 0.0 LU, not "none". The limiter clause appears only where
    // the ride's own limiter is off.
    text << "ride chosen for the delivery: target " << oneDecimal (chosen.ride.targetDb) << " dBFS, ranges +/-"
         << oneDecimal (chosen.ride.rangeDb) << " dB, detector " << juce::roundToInt (chosen.ride.detectorMs) << " ms"
         << (chosen.ride.ownLimiter ? "" : ", its limiter off (the delivery's holds the peaks)") << ", loudness range "
         << oneDecimal (chosen.rangeLu.value_or (0.0)) << " LU";
    return text;
}

// A ride moves phrases, not the peaks within a word, so what avoids it is a delivery with more room
// between loudness and ceiling.
juce::String RenderSummary::overBudget (const LoudnessDelivery& delivery, double budgetDb, const std::optional<double>& targetLevel,
                                        DeliveryMeasure measure, double ceilingDbtp)
{
    // The reduction is compared as a positive number. A deepest reduction of -6.3 against a 6 dB
    // budget gives 6.3 > 6, so the note is written; -5.0 would return empty.
    if (-delivery.deepestReductionDb() <= budgetDb || ! targetLevel)
        return {};

    juce::String text;
    text << "the limiter took up to " << oneDecimal (-delivery.deepestReductionDb()) << " dB at the peaks, over its "
         << oneDecimal (budgetDb) << " dB budget: the voice's peaks stand further above its loudness than " << oneDecimal (*targetLevel)
         << " " << unitOf (measure) << " under " << oneDecimal (ceilingDbtp)
         << " dBTP leaves room for; " << moreRoomFor (measure) << " avoids it";
    return text;
}

juce::String RenderSummary::noiseFloor (const std::optional<double>& floorDb, double highestAllowedDb)
{
    juce::String text;
    // An unknown floor reads "noise floor none dB", with no warning after it.
    text << "noise floor " << oneDecimal (floorDb) << " dB";

    if (floorDb && *floorDb > highestAllowedDb)
        text << ": above the stores' " << juce::String (highestAllowedDb, 0)
             << " dB, which riding cannot lower (the room's noise between the words; a noise reduction before the ride will)";

    return text;
}

juce::String RenderSummary::staging (double voiceLufs, double gainDb, double rideLevelDb)
{
    juce::String text;
    // The sign picks the verb as in delivery: a gain of -4.5 gives "taken 4.5 dB down".
    text << "its voice (" << oneDecimal (voiceLufs) << " LUFS) " << (gainDb >= 0.0 ? "brought " : "taken ") << oneDecimal (std::abs (gainDb))
         << (gainDb >= 0.0 ? " dB up" : " dB down") << " to the ride's " << oneDecimal (rideLevelDb) << " first";
    return text;
}

juce::String RenderSummary::rideHeldThroughout (float idleThresholdDb)
{
    return "no voice found: the ride held for the whole file (nothing rose over its idle threshold, " + oneDecimal (idleThresholdDb)
           + " dBFS)";
}

juce::String RenderSummary::steadyInput (double movementDb)
{
    return "no voice found: the input's 100 ms levels spread over only " + oneDecimal (movementDb) + " dB, as noise, hum or a tone do";
}

juce::String RenderSummary::rideActivity (double shareOfVoiced, float idleThresholdDb)
{
    // A share at or above leastActiveShare (0.5) says nothing. At 0.32 the note reads "32 %".
    if (shareOfVoiced >= leastActiveShare)
        return {};

    return "the ride was free to move for only " + juce::String (juce::roundToInt (100.0 * shareOfVoiced))
           + " % of the voiced time: the rest lay under its idle threshold (" + oneDecimal (idleThresholdDb)
           + " dBFS on the recording as brought to the ride's level)";
}

juce::String RenderSummary::levels (const LevelStatistics::Comparison& levels)
{
    const auto& before = levels.before;
    const auto& after = levels.after;
    juce::String text;
    // Each loudness figure is optional and prints "none" where silence left it empty.
    text << "level spread " << oneDecimal (before.spreadDb()) << " -> " << oneDecimal (after.spreadDb()) << " dB"
         << ", loudness " << oneDecimal (before.integratedLufs) << " -> " << oneDecimal (after.integratedLufs) << " LUFS, LRA "
         << oneDecimal (before.loudnessRangeLu) << " -> " << oneDecimal (after.loudnessRangeLu) << " LU, true peak "
         << oneDecimal (before.truePeakDbtp) << " -> " << oneDecimal (after.truePeakDbtp) << " dBTP";
    return text;
}

} // namespace vr::render
