// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ConversationJob.h"

#include "OutputFolder.h"
#include "PluginProcessor.h"
#include "ProgressShare.h"
#include "RenderReport.h"
#include "RenderSummary.h"
#include "RidePlot.h"
#include "SideFile.h"

namespace vr::render
{

// Keeps the options and the stop flag by reference, so both must outlive the job; the per-voice
// settings are moved in and read in the order of options.inputs.
ConversationJob::ConversationJob (const RenderOptions& o, std::vector<ProcessorSettings> s, RenderJob::ShowProgress d,
                                  const std::atomic<bool>& stop)
    : options (o), voiceSettings (std::move (s)), display (std::move (d)), interrupted (stop)
{
}

RenderOptions ConversationJob::deliveryOptions (const RenderOptions& options, const juce::File& mix, double startedAtMs)
{
    auto delivery = options;
    // The mix becomes the only input and conversation mode is turned off, so the delivery runs as
    // a plain one-file render. The music, voice sets, preset, state, ride and plot files are
    // cleared so the delivery does not act on them; this job writes the ride lanes and plots
    // itself from the mix result.
    delivery.inputs = { mix };
    delivery.conversation = false;
    delivery.music = juce::File();
    delivery.voiceSets.clear();
    delivery.preset.clear();
    delivery.stateFile = juce::File();
    delivery.rideFile = juce::File();
    delivery.plotFile = juce::File();
    // The mix is ridden: its render plays a flat lane at 0 dB, which passes the voices through as
    // they are and holds the sum of their peaks under the ceiling, as a single ride's limiter holds
    // its voice; a --max-lra asked for is checked on it as on a ride the user set.
    delivery.sets = { { "mode", "Read" }, { "ride", "0" } };

    // Only the user's ceiling and limiter settings survive; every other set is replaced. For
    // example, the user's sets {ceiling=-1, ride=3} become {mode=Read, ride=0, ceiling=-1}.
    for (const auto& [id, value] : options.sets)
        if (id == "ceiling" || id == "limiter")
            delivery.sets.emplace_back (id, value);

    // Carries the joined voice names, the first input and the start time into the delivery, so its
    // timing covers the mix step as well.
    delivery.mixed = RenderOptions::MixedConversation { nameOf (options), options.inputs.front(), startedAtMs };
    return delivery;
}

juce::String ConversationJob::nameOf (const RenderOptions& options)
{
    juce::StringArray names;

    for (const auto& input : options.inputs)
        names.add (input.getFileName());

    return names.joinIntoString (" + ");
}

RenderJob::Outcome ConversationJob::run()
{
    // Taken before the mix is written, so the time handed to the delivery counts both steps.
    const auto startedAtMs = juce::Time::getMillisecondCounterHiRes();

    // Hidden, and removed whatever happens: only the delivered OUTPUT is the user's.
    const juce::TemporaryFile mixFile (options.output.getSiblingFile (options.output.getFileNameWithoutExtension() + " (mix)").withFileExtension ("wav"),
                                       juce::TemporaryFile::useHiddenFile);

    // Created first because the hidden mix file is written into this same folder.
    if (! vr::makeOutputFolder (options.output.getParentDirectory()))
        return failed ("could not create output directory: " + options.output.getParentDirectory().getFullPathName());

    // The rides take most of a plain render's time; a delivery's search and render come after.
    const auto mixShare = options.deliversLoudness() ? 0.3 : 0.6;
    ConversationMix mixer (options, voiceSettings, interrupted);
    // The mix fills the first share of the progress: with a share of 0.6, a half-written mix shows
    // 0.3. Returning false once interrupted stops the mix early.
    auto mix = mixer.write (mixFile.getFile(), [this, mixShare] (double fraction) {
        display (mixShare * fraction, 0.0);
        return ! interrupted.load();
    });

    // Passes along whether the mix stopped because of an interruption, so that case is reported as
    // an interruption rather than an error.
    if (mix.error.isNotEmpty())
        return failed (mix.error, mix.interrupted);

    const auto delivery = deliveryOptions (options, mixFile.getFile(), startedAtMs);
    ProcessorSettings passThrough;
    TolvaneProcessor reference;

    // The pass-through settings are loaded from the delivery options, using a fresh processor as
    // the reference.
    if (const auto error = passThrough.load (delivery, reference); error.isNotEmpty())
        return failed (error);

    // For example, 2,646,000 samples at 44100 Hz gives 60 s. The delivery's fraction f then maps
    // to mixShare + (1 − mixShare)·f: with a share of 0.3, f = 0.5 shows 0.65 and f = 1 shows 1.
    const auto seconds = static_cast<double> (mix.length) / mix.sampleRate;
    const auto showDelivery = [this, mixShare, seconds] (double fraction, double) { display (mixShare + (1.0 - mixShare) * fraction, seconds); };
    auto outcome = RenderJob (delivery, passThrough, 0, showDelivery, interrupted).run();

    if (! outcome.ok)
        return outcome;

    // Ride lanes are committed only after the delivery has succeeded; the first lane that fails
    // stops the remaining ones.
    for (auto& lane : mix.lanes)
        if (const auto error = lane->commit(); error.isNotEmpty())
            return failed ("rendered, but the ride was not written: " + error);

    // Plots are drawn with the gain that the delivery applied, so they show the delivered level.
    if (const auto error = writePlots (mix, outcome.deliveryGainDb); error.isNotEmpty())
        return failed ("rendered, but the plot was not written: " + error);

    for (const auto& voice : mix.voices)
        outcome.message << "\n  " << voiceSummary (voice);

    // The delivery's report is reshaped per voice only when a report file was asked for.
    if (options.reportFile != juce::File())
        outcome.report = reportOf (outcome.report, mix);

    outcome.state.reset();
    return outcome;
}

// Each voice's ride drawn as a single render's is, named as the plots of several inputs are.
juce::String ConversationJob::writePlots (const ConversationMix::Result& mix, double deliveryGainDb) const
{
    // Returns empty when no plot was asked for, which the caller treats as success.
    if (options.plotFile == juce::File())
        return {};

    for (std::size_t i = 0; i < mix.voices.size(); ++i)
    {
        const auto& voice = mix.voices[i];
        const auto plot = RidePlot::toSvg (*voice.trace, voice.file.getFileName(), deliveryGainDb, voice.staging.gainDb);

        // Voice i's plot goes to options.plotFor (i); the first failed write is returned and the
        // remaining plots are skipped.
        if (const auto error = SideFile::write (options.plotFor (i), plot); error.isNotEmpty())
            return error;
    }

    return {};
}

juce::String ConversationJob::voiceSummary (const ConversationMix::Voice& voice)
{
    const auto& trace = *voice.trace;
    const auto [low, high] = trace.gainRangeDb();
    juce::String text;
    text << voice.file.getFileName() << ": ";

    // When no voice was found, the summary shows the staging's reason for that in place of a
    // staged gain.
    if (voice.staging.voiceFound)
        text << "staged " << RenderSummary::oneDecimal (voice.staging.gainDb) << " dB, ";
    else
        text << voice.staging.noVoice << ", ";

    text << "gain " << RenderSummary::oneDecimal (low) << " to " << RenderSummary::oneDecimal (high) << " dB, held "
         << RenderSummary::oneDecimal (trace.heldSeconds()) << " s while another voice led";

    // The spread clause is added only when the trace has one.
    if (const auto spread = trace.ownSpreadDb())
        text << ", its own passages' spread " << RenderSummary::oneDecimal (spread->beforeDb) << " -> " << RenderSummary::oneDecimal (spread->afterDb)
             << " dB";

    return text;
}

juce::var ConversationJob::reportOf (juce::var episode, const ConversationMix::Result& mix) const
{
    // Edits the delivery's report object in place and returns that same var.
    auto* object = episode.getDynamicObject();

    // The pass-through's own ride says nothing: the voices' rides are reported each.
    for (const auto* passThroughOnly : { "input", "preset", "settings", "latencySamples", "learnedTargetDb", "before", "gainMinDb", "gainMaxDb", "limiterSeconds",
                                         "rideActiveSeconds", "inputMovementDb", "voice", "chosenRide", "ridesTried" })
        object->removeProperty (passThroughOnly);

    juce::Array<juce::var> voices;

    for (const auto& voice : mix.voices)
    {
        const auto& trace = *voice.trace;
        const auto [low, high] = trace.gainRangeDb();
        const auto spread = trace.ownSpreadDb();

        auto* v = new juce::DynamicObject();
        v->setProperty ("input", voice.file.getFullPathName());
        v->setProperty ("sampleRate", voice.sourceRate);
        v->setProperty ("channels", voice.channels);
        v->setProperty ("settings", voice.settings);
        // Set to null when the voice has no measured level.
        v->setProperty ("voice", voice.level ? RenderReport::voice (*voice.level, voice.staging, voice.staging.gainDb, voice.rideLevelDb) : juce::var());
        v->setProperty ("gainMinDb", low);
        v->setProperty ("gainMaxDb", high);
        v->setProperty ("heldSeconds", trace.heldSeconds());
        v->setProperty ("rideActiveSeconds", trace.activeSeconds());
        v->setProperty ("limiterSeconds", trace.limiterSeconds());
        // Both spread fields are null when the trace has no spread, matching the summary, which
        // then leaves the clause out.
        v->setProperty ("ownSpreadBeforeDb", spread ? juce::var (spread->beforeDb) : juce::var());
        v->setProperty ("ownSpreadAfterDb", spread ? juce::var (spread->afterDb) : juce::var());
        voices.add (v);
    }

    object->setProperty ("voices", voices);
    // Null when the conversation has no music.
    object->setProperty ("music", options.music == juce::File() ? juce::var() : juce::var (options.music.getFullPathName()));
    return episode;
}

// The message is prefixed with the joined input names, for example "host.wav + guest.m4a:
// interrupted".
RenderJob::Outcome ConversationJob::failed (const juce::String& why, bool wasInterrupted) const
{
    RenderJob::Outcome outcome;
    outcome.interrupted = wasInterrupted;
    outcome.message = nameOf (options) + ": " + why;
    return outcome;
}

} // namespace vr::render
