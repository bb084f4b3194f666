// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderReport.h"

#include "ParameterTable.h"
#include "PluginProcessor.h"

namespace vr::render
{

// An empty optional becomes a void var, which JUCE writes into JSON as null. The key is then still
// present, with null where there was nothing to measure.
juce::var RenderReport::orNull (const std::optional<double>& value)
{
    return value ? juce::var (*value) : juce::var();
}

juce::var RenderReport::settingsOf (TolvaneProcessor& processor)
{
    // The var returned takes the DynamicObject and keeps it alive by reference count, so the raw
    // new is never deleted by hand. Every builder here follows the same pattern.
    auto* object = new juce::DynamicObject();

    // Each entry of vr::parameterTable gives one property, keyed by its id. The value is read from
    // the parameter's atomic at the moment the report is built.
    for (const auto& spec : vr::parameterTable)
        object->setProperty (spec.id, processor.getValueTreeState().getRawParameterValue (spec.id)->load());

    return object;
}

juce::var RenderReport::figures (const LevelFigures& figures)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("p10Db", figures.p10Db);
    object->setProperty ("p50Db", figures.p50Db);
    object->setProperty ("p90Db", figures.p90Db);
    // The spread is p90 minus p10, e.g. p10 at -30 and p90 at -18 give 12.
    object->setProperty ("spreadDb", figures.spreadDb());
    // The struct's peakDb goes out under peakDbfs: the sample peak against full scale.
    object->setProperty ("peakDbfs", figures.peakDb);
    object->setProperty ("integratedLufs", orNull (figures.integratedLufs));
    object->setProperty ("loudnessRangeLu", orNull (figures.loudnessRangeLu));
    object->setProperty ("truePeakDbtp", orNull (figures.truePeakDbtp));
    return object;
}

juce::var RenderReport::triedRide (const RideChoice::Tried& tried)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("target", tried.ride.targetDb);
    // The ride holds a single range, so the same value goes under both the up and down ids.
    object->setProperty ("rangeUp", tried.ride.rangeDb);
    object->setProperty ("rangeDown", tried.ride.rangeDb);
    object->setProperty ("detectorWindow", tried.ride.detectorMs);
    // The limiter switch is written as 1 or 0, a number like the other parameter values, not a
    // boolean.
    object->setProperty ("limiter", tried.ride.ownLimiter ? 1 : 0);
    object->setProperty ("level", tried.level);
    object->setProperty ("loudnessRangeLu", orNull (tried.rangeLu));
    object->setProperty ("limiterDb", tried.limiterDb);
    object->setProperty ("asSet", tried.asSet);
    object->setProperty ("verdict", tried.verdict);
    return object;
}

juce::var RenderReport::ridesTried (const RideChoice::Result& choice)
{
    // A juce::Array held in a var becomes a JSON array, in the order choice.tried keeps the rides.
    juce::Array<juce::var> tried;

    for (const auto& t : choice.tried)
        tried.add (triedRide (t));

    return tried;
}

juce::var RenderReport::chosenRide (const RideChoice::Result& choice)
{
    // choice.chosen is dereferenced, so the result must hold a chosen ride. Its object is the same
    // one triedRide makes, with the whole list added under "tried".
    auto chosen = triedRide (*choice.chosen);
    chosen.getDynamicObject()->setProperty ("tried", ridesTried (choice));
    return chosen;
}

juce::var RenderReport::published (const PublishedCheck& check)
{
    auto* published = new juce::DynamicObject();
    // published() is dereferenced, so the check must already have decoded figures.
    const auto& figures = *check.published();
    // The key follows the measure: rmsDb for an RMS delivery, integratedLufs for any other.
    published->setProperty (check.getMeasure() == DeliveryMeasure::rms ? "rmsDb" : "integratedLufs", orNull (figures.level));
    published->setProperty ("truePeakDbtp", orNull (figures.truePeakDbtp));
    published->setProperty ("encodes", check.encodes());
    return published;
}

juce::var RenderReport::delivery (const LoudnessDelivery& delivery, const std::optional<double>& targetLevel,
                                  std::optional<double> limitedVoicedSeconds, std::optional<double> voicedSeconds)
{
    auto* object = new juce::DynamicObject();
    // The target is null where the delivery was given no target level.
    object->setProperty ("targetLufs", orNull (targetLevel));
    object->setProperty ("gainDb", delivery.getGainDb());
    object->setProperty ("truePeakCeilingDbtp", delivery.getCeilingDbtp());
    object->setProperty ("limiterSeconds", delivery.limitedSeconds());
    // The limiter's time within the voiced windows, over theirs: it may also work where no one speaks.
    object->setProperty ("limiterShareOfVoiced", limitedVoicedSeconds && voicedSeconds && *voicedSeconds > 0.0
                                                     ? juce::var (*limitedVoicedSeconds / *voicedSeconds)
                                                     : juce::var());
    object->setProperty ("limiterDeepestDb", delivery.deepestReductionDb());
    return object;
}

juce::var RenderReport::voice (const VoiceLevel::Measured& voice, const VoiceStaging::Decision& staging, double stagingGainDb,
                               double rideLevelDb)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("found", staging.voiceFound);
    object->setProperty ("loudnessLufs", orNull (voice.loudnessLufs));
    object->setProperty ("movementDb", voice.movementDb);
    object->setProperty ("voicedSeconds", voice.voicedSeconds);
    object->setProperty ("rideLevelDb", rideLevelDb);
    object->setProperty ("stagingGainDb", stagingGainDb);
    // The reason is written only where no voice was found; otherwise the key holds null.
    object->setProperty ("noVoice", staging.voiceFound ? juce::var() : juce::var (staging.noVoice));
    return object;
}

} // namespace vr::render
