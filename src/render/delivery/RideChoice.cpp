// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideChoice.h"

#include "BlockWorker.h"
#include "FfmpegAudioFormat.h"
#include "LoudnessDelivery.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ProgressShare.h"
#include "RideTrace.h"
#include "WrittenResultMeter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <thread>

namespace vr::render
{

namespace
{
juce::String limitedPast (const RideChoice::Tried& tried, const juce::String& allowance)
{
    return "passed over: the limiters would take " + juce::String (tried.limiterDb, 1) + " dB, over the " + allowance;
}

// A range as the messages name it: rounded up, so that asking for the figure named is met.
juce::String upToATenth (double lu)
{
    return juce::String (std::ceil (lu * 10.0 - 1.0e-9) / 10.0, 1);
}

constexpr float lowestTargetDb = -40.0f, highestTargetDb = 0.0f;

// What a choice of ride sets.
constexpr const char* rideParameters[] = { vr::ids::target, vr::ids::rangeUp, vr::ids::rangeDown, vr::ids::detectorWindow, vr::ids::limiter };

// Runs here on this thread and there (when given) on another at once; an exception from either reaches
// the caller (one leaving a thread would end the program).
void runSideBySide (const std::function<void()>& here, const std::function<void()>& there)
{
    std::exception_ptr thereFailed;

    {
        // Joins as it leaves this scope: after this thread's work, or when that throws.
        std::jthread second;

        if (there)
            second = std::jthread ([&there, &thereFailed] {
                try
                {
                    there();
                }
                catch (...)
                {
                    thereFailed = std::current_exception();
                }
            });

        here();
    }

    if (thereFailed)
        std::rethrow_exception (thereFailed);
}

void copyParameters (TolvaneProcessor& from, TolvaneProcessor& to)
{
    const auto& parameters = from.getParameters();
    const auto& copies = to.getParameters();

    for (int i = 0; i < parameters.size() && i < copies.size(); ++i)
        copies[i]->setValueNotifyingHost (parameters[i]->getValue());
}

void setParameter (TolvaneProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.getValueTreeState().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace

RideChoice::RideChoice (double targetLevel, double ceilingDbtp, std::optional<double> maxLraLu, double limiterBudgetDb,
                        DeliveryMeasure what)
    : target (targetLevel), ceiling (ceilingDbtp), maxLra (maxLraLu), budget (limiterBudgetDb), measure (what)
{
}

void RideChoice::apply (TolvaneProcessor& processor, const Ride& ride)
{
    setParameter (processor, vr::ids::target, ride.targetDb);
    setParameter (processor, vr::ids::rangeUp, ride.rangeDb);
    setParameter (processor, vr::ids::rangeDown, ride.rangeDb);
    setParameter (processor, vr::ids::detectorWindow, ride.detectorMs);
    setParameter (processor, vr::ids::limiter, ride.ownLimiter ? 1.0f : 0.0f);
}

RideChoice::Result RideChoice::choose (TolvaneProcessor& processor, const juce::File& input, const juce::File& sidechain,
                                       const FileRenderer::Progress& progress)
{
    // The ride as set is measured first: without a range asked for it is the one to beat, with one
    // it is a candidate like the others. It is restored when nothing else is chosen.
    const auto comparing = ! maxLra.has_value();
    std::vector<float> asSetValues;

    for (const auto* id : rideParameters)
        asSetValues.push_back (processor.getValueTreeState().getParameter (id)->getValue());

    std::vector<Ride> candidates;

    for (const auto offset : targetOffsetsDb)
        candidates.push_back (
            { std::clamp (static_cast<float> (voiceLevel.value_or (target) + offset), lowestTargetDb, highestTargetDb), rangeDb, detectorMs,
              false });

    // A second processor with every parameter as the first has them rides every other pass on the
    // second core.
    TolvaneProcessor twin;
    copyParameters (processor, twin);
    const auto passes = static_cast<double> (candidates.size() + 1);
    const auto asSetProgress = shareOf (progress, 0.0, (comparing ? 1.0 : 2.0) / passes);
    std::optional<Tried> measuredAsSet, first;

    // Without a range asked for, the ride as set is often kept untried: it is measured alone, on
    // both cores. With one, the candidates are tried whatever it measures: the first rides beside it.
    if (comparing)
        measuredAsSet = ride (processor, describe (processor), input, sidechain, asSetProgress, Cores::two);
    else
        runSideBySide ([&] { measuredAsSet = ride (processor, describe (processor), input, sidechain, asSetProgress, Cores::one); },
                       [&] {
                           apply (twin, candidates.front());
                           first = ride (twin, candidates.front(), input, sidechain, asSetProgress, Cores::one);
                       });

    // Nothing to measure (silence, or a stop): nothing chosen, and the delivery says why. A range
    // the ride as set already keeps comfortable is not narrowed at the price of more limiting.
    if (! measuredAsSet || (! comparing && ! first))
        return {};

    auto asSet = *measuredAsSet;
    asSet.asSet = true;

    if (comparing && rangeOf (asSet) <= comfortableRangeLu)
    {
        asSet.verdict = "kept untried: its loudness range, " + juce::String (rangeOf (asSet), 1) + " LU, is within the "
                        + juce::String (comfortableRangeLu, 0) + " LU listeners on the move are comfortable with";
        return { std::nullopt, {}, { asSet } };
    }

    const auto limiterAllowed = comparing ? limiterAllowedBeside (asSet) : budget;
    std::optional<std::vector<Tried>> measured = first ? std::vector<Tried> { *first } : std::vector<Tried> {};

    if (! (first && lowerTargetsUnneeded (*first, limiterAllowed)))
    {
        // The ride as set comes back however the candidates' passes end.
        const juce::ScopeGuard restoreAsSet { [&] { restore (processor, asSetValues); } };
        const auto done = measured->size();
        const auto rest = rideInPairs (processor, twin, std::span<const Ride> (candidates).subspan (done), limiterAllowed, input, sidechain,
                                       shareOf (progress, static_cast<double> (done + 1) / passes,
                                                1.0 - static_cast<double> (done + 1) / passes));

        if (rest)
            measured->insert (measured->end(), rest->begin(), rest->end());
        else
            measured.reset();
    }

    if (! measured)
        return {};

    std::vector<Tried> tried { asSet };
    tried.insert (tried.end(), measured->begin(), measured->end());
    auto result = comparing ? pickBetterThan (tried) : pickForRange (tried);

    // A range out of reach within the budget: the lower targets the search left are tried too, past
    // the budget, so that the refusal can name the budget that reaches the range.
    if (result.error.isNotEmpty() && measured->size() < candidates.size())
    {
        const juce::ScopeGuard restoreAsSet { [&] { restore (processor, asSetValues); } };
        const auto rest = rideInPairs (processor, twin, std::span<const Ride> (candidates).subspan (measured->size()),
                                       std::numeric_limits<double>::infinity(), input, sidechain, shareOf (progress, 1.0, 0.0));

        if (rest)
        {
            tried.insert (tried.end(), rest->begin(), rest->end());
            result = pickForRange (tried);
        }
    }

    if (result.chosen && result.chosen->asSet)
        result.chosen.reset();

    if (result.chosen)
        apply (processor, result.chosen->ride);

    return result;
}

std::optional<std::vector<RideChoice::Tried>> RideChoice::rideInPairs (TolvaneProcessor& processor, TolvaneProcessor& twin,
                                                                       std::span<const Ride> rides, double limiterAllowedDb,
                                                                       const juce::File& input, const juce::File& sidechain,
                                                                       const FileRenderer::Progress& progress)
{
    std::vector<std::optional<Tried>> measured (rides.size());
    const auto count = static_cast<double> (rides.size());
    // The two rides of a pair run at once, so each reports over the pair's whole part: the
    // progress shown, the further of the two, moves forward.
    const auto run = [&] (TolvaneProcessor& on, std::size_t i) {
        apply (on, rides[i]);
        const auto pair = i - i % 2;
        const auto width = static_cast<double> (std::min<std::size_t> (2, rides.size() - pair)) / count;
        measured[i] = ride (on, rides[i], input, sidechain, shareOf (progress, static_cast<double> (pair) / count, width), Cores::one);
    };
    std::vector<Tried> tried;

    for (std::size_t i = 0; i < rides.size(); i += 2)
    {
        runSideBySide ([&] { run (processor, i); }, i + 1 < rides.size() ? std::function<void()> ([&] { run (twin, i + 1); }) : nullptr);

        auto unneeded = false;

        for (auto j = i; j < std::min (i + 2, rides.size()); ++j)
        {
            if (! measured[j])
                return std::nullopt;

            tried.push_back (*measured[j]);
            unneeded = unneeded || lowerTargetsUnneeded (*measured[j], limiterAllowedDb);
        }

        if (unneeded)
            break;
    }

    return tried;
}

void RideChoice::restore (TolvaneProcessor& processor, const std::vector<float>& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        processor.getValueTreeState().getParameter (rideParameters[i])->setValueNotifyingHost (values[i]);
}

RideChoice::Ride RideChoice::describe (TolvaneProcessor& processor)
{
    auto& parameters = processor.getValueTreeState();
    return { parameters.getRawParameterValue (vr::ids::target)->load(), parameters.getRawParameterValue (vr::ids::rangeUp)->load(),
             parameters.getRawParameterValue (vr::ids::detectorWindow)->load(),
             parameters.getRawParameterValue (vr::ids::limiter)->load() > 0.5f };
}

std::optional<RideChoice::Tried> RideChoice::ride (TolvaneProcessor& processor, const Ride& asSet, const juce::File& input,
                                                   const juce::File& sidechain, const FileRenderer::Progress& progress, Cores cores)
{
    FileRenderer riding (processor);
    riding.addFormat (std::make_unique<FfmpegAudioFormat>());
    riding.setInputGain (stagingGain);

    if (! riding.open (input, sidechain, {}).ok())
        return std::nullopt;

    WrittenResultMeter meter (riding.getNumChannels(), riding.getSampleRate(), riding.getLatency(), riding.getLength(), measure,
                              WrittenResultMeter::Range::measured);
    RideTrace trace (riding.getSampleRate(), riding.getLength(), riding.getLatency());

    // Alone, measured on the second core while this one rides the next block; in pairs, measured
    // as it rides, one pass on each core.
    std::optional<BlockWorker> metering;

    if (cores == Cores::two)
        metering.emplace (riding.getNumChannels(), FileRenderer::blockSize, [&meter] (const float* const* channels, int channelCount, int n) {
            meter.add (channels, channelCount, n);
            return true;
        });

    riding.setOutputStage ({ [&] (float* const* channels, int channelCount, int numSamples) {
                                if (metering)
                                    [[maybe_unused]]
                                    const auto pushed = metering->push (channels, numSamples);
                                else
                                    meter.add (channels, channelCount, numSamples);
                            },
                             0 });

    const auto rendered = riding.process ([&] (double fraction) {
        trace.drain (processor);
        return progress (fraction);
    });
    trace.drain (processor);

    if (metering)
        [[maybe_unused]]
        const auto measured = metering->finish();

    const auto level = meter.level();

    if (! rendered.ok() || ! level)
        return std::nullopt;

    // The plug-in's own limiter, with the delivery's after it (at the ceiling it holds) at the gain
    // that brings the ride to the target, what the delivery's limiter takes made up.
    const auto held = ceiling - LoudnessDelivery::ceilingMarginDb;
    const auto gain = meter.gainForTarget (target, held).value_or (target - *level);
    return Tried { asSet, *level, meter.rangeLu(), trace.limiterReach().deepestDb (gain, held), false, {} };
}

RideChoice::Result RideChoice::check (TolvaneProcessor& processor, const juce::File& input, const juce::File& sidechain,
                                      const FileRenderer::Progress& progress)
{
    auto measured = ride (processor, describe (processor), input, sidechain, progress, Cores::two);

    if (! measured)
        return {};

    measured->asSet = true;
    const auto asked = juce::String (maxLra.value_or (0.0), 1) + " LU";
    measured->verdict = meetsRange (*measured) ? "kept: set by the user, and meets " + asked
                                               : "refused: set by the user, its range over " + asked;
    Result result { measured, {}, { *measured } };

    if (! meetsRange (*measured))
        result.error = "the ride as set leaves a loudness range of " + juce::String (rangeOf (*measured), 1) + " LU, over --max-lra "
                       + juce::String (maxLra.value_or (0.0), 1) + "; without --preset, --set, --state or --learn, --max-lra chooses a ride that meets it";

    return result;
}

// Each ride tried gets the reason it was taken or passed over, for the report.
RideChoice::Result RideChoice::pickBetterThan (std::vector<Tried> tried) const
{
    const auto& asSet = tried.front();
    const auto limiterAllowed = limiterAllowedBeside (asSet);
    const auto allowed = juce::String (limiterAllowed, 1) + " dB";
    std::optional<std::size_t> best;

    // Without a range of its own (nothing loud enough to measure) a candidate cannot be said to level better.
    for (std::size_t i = 1; i < tried.size(); ++i)
    {
        auto& t = tried[i];

        if (! t.rangeLu)
            t.verdict = "passed over: nothing loud enough to measure its range";
        else if (rangeOf (t) > rangeOf (asSet) - clearlyNarrowerLu)
            t.verdict = "passed over: its range, " + juce::String (rangeOf (t), 1) + " LU, is not " + juce::String (clearlyNarrowerLu, 0)
                        + " LU narrower than the ride as set's";
        else if (t.limiterDb > limiterAllowed)
            t.verdict = limitedPast (t, allowed + " allowed");
        else
        {
            t.verdict = "passed over: another levels narrower";

            if (! best || rangeOf (t) < rangeOf (tried[*best]))
                best = i;
        }
    }

    if (! best)
    {
        tried.front().verdict = "kept: no candidate levels clearly better with the limiters within " + allowed;
        return { std::nullopt, {}, tried };
    }

    tried[*best].verdict = "chosen: the narrowest range, with the limiters within " + allowed;
    tried.front().verdict = "replaced: a candidate levels clearly better";
    return { tried[*best], {}, tried };
}

RideChoice::Result RideChoice::pickForRange (std::vector<Tried> tried) const
{
    const auto asked = juce::String (maxLra.value_or (0.0), 1) + " LU";
    const auto withinBudget = juce::String (budget, 1) + " dB";
    std::optional<std::size_t> best, narrowestWithinBudget, leastLimiting, meetsWithLeastLimiting;

    for (std::size_t i = 0; i < tried.size(); ++i)
    {
        auto& t = tried[i];

        if (! leastLimiting || t.limiterDb < tried[*leastLimiting].limiterDb)
            leastLimiting = i;

        if (meetsRange (t) && (! meetsWithLeastLimiting || t.limiterDb < tried[*meetsWithLeastLimiting].limiterDb))
            meetsWithLeastLimiting = i;

        if (t.limiterDb > budget)
        {
            t.verdict = limitedPast (t, withinBudget + " budget");
            continue;
        }

        if (! narrowestWithinBudget || rangeOf (t) < rangeOf (tried[*narrowestWithinBudget]))
            narrowestWithinBudget = i;

        if (! meetsRange (t))
            t.verdict = "passed over: its range, " + juce::String (rangeOf (t), 1) + " LU, is over the " + asked + " asked for";
        else
        {
            t.verdict = "passed over: meets " + asked + ", with deeper limiting than another";

            if (! best || t.limiterDb < tried[*best].limiterDb)
                best = i;
        }
    }

    if (best)
    {
        tried[*best].verdict = (tried[*best].asSet ? "kept: meets " : "chosen: meets ") + asked + " with the least limiting";
        return { tried[*best], {}, tried };
    }

    // A refusal names what would be met: the range within the budget, or the budget for the range.
    const auto reachesTheRange = meetsWithLeastLimiting && tried[*meetsWithLeastLimiting].limiterDb <= mostLimiterBudgetDb
                                     ? "--limiter-budget " + upToATenth (tried[*meetsWithLeastLimiting].limiterDb) + " reaches " + asked
                                     : "no ride reaches " + asked + " on this recording within the most --limiter-budget takes ("
                                           + juce::String (mostLimiterBudgetDb, 0) + " dB)";
    const auto refused = "cannot bring the loudness range to " + asked + " with the limiters within " + withinBudget + ": ";

    if (narrowestWithinBudget)
    {
        const auto lowest = upToATenth (rangeOf (tried[*narrowestWithinBudget]));
        return { std::nullopt, refused + "the lowest reachable is " + lowest + " LU (--max-lra " + lowest + " will do); " + reachesTheRange,
                 tried };
    }

    const auto& least = tried[*leastLimiting];
    return { std::nullopt,
             refused + "every ride takes them further (the least, " + juce::String (least.limiterDb, 1) + " dB, at "
                 + upToATenth (rangeOf (least)) + " LU); " + reachesTheRange + ", and " + moreRoomFor (measure) + " leaves them more room",
             tried };
}

} // namespace vr::render
