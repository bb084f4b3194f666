// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderJob.h"

#include "NoiseFloor.h"
#include "OpenedRender.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ProgressShare.h"
#include "RenderReport.h"
#include "RenderSummary.h"
#include "RideAndDelivery.h"
#include "RidePlot.h"
#include "SideFile.h"
#include "StagedVoice.h"

namespace vr::render
{

// The display callback is moved in; the settings and the stop flag are held by reference and are
// read throughout run.
RenderJob::RenderJob (const RenderOptions& o, const ProcessorSettings& s, std::size_t i, ShowProgress d, const std::atomic<bool>& stop)
    : options (o), settings (s), index (i), display (std::move (d)), interrupted (stop)
{
}

// Empty when the input yielded no voice, so no rule is reported.
juce::String RenderJob::loudnessRule (const StagedVoice& voice) const
{
    return voice.voice() ? options.loudnessRuleFor (voice.voice()->channels) : juce::String();
}

// A mix is named by its own name rather than the file at this index.
juce::String RenderJob::inputName() const
{
    return options.mixed ? options.mixed->name : options.inputs[index].getFileName();
}

// The steps run in order: a fresh processor with the settings, the staged voice, the learned
// target, the opened render, the chosen ride, the written render and delivery, the side files,
// then the summary and report. Each failure returns a failed outcome prefixed with the input's
// name, and nothing after it runs.
RenderJob::Outcome RenderJob::run()
{
    const auto processor = prepareProcessor();
    const StagedVoice voice (options, options.inputs[index], *processor, interrupted);

    if (const auto refusal = voice.refusal(); refusal.isNotEmpty())
        return failed (refusal);

    // The voice's channel count picks the loudness target, replacing the options' value before the
    // learn, the ride choice and the delivery read it.
    if (voice.voice())
        options.loudnessLufs = options.loudnessFor (voice.voice()->channels);

    const auto learned = learnTarget (*processor, voice);

    // A failed learn counts as interrupted only when the stop flag is set.
    if (options.learn && ! learned.targetDb)
        return failed (learned.error, interrupted.load());

    OpenedRender render (options, index, *processor);

    if (const auto error = render.open (settings.getRideAutomation()); error.isNotEmpty())
        return failed (error);

    render.renderer().setInputGain (voice.rideInputGain());

    // A mix's time counts from when the mix began, not from this job.
    const auto startMs = options.mixed ? options.mixed->startedAtMs : juce::Time::getMillisecondCounterHiRes();
    // Each report first drains the trace from the processor, so the seconds shown are those
    // rendered so far; it returns false once the stop flag is set.
    const auto progress = [this, &render, &processor] (double fraction) {
        render.trace().drain (*processor);
        return showProgress (fraction, render.seconds());
    };

    const auto ride = chooseRide (*processor, render, voice);

    if (ride.error.isNotEmpty())
    {
        // The renderer is already open on the output, so a failed choice abandons it before
        // returning.
        render.renderer().abandon();
        return failed (ride.error);
    }

    RideAndDelivery written (options, render, *processor);
    // When a ride was chosen, the written render is given offset 0.4 and width 0.6 (1 - 0.4) of
    // the bar, after the choosing passes.
    const auto result = written.run (ride.progressShare > 0.0 ? shareOf (progress, ride.progressShare, 1.0 - ride.progressShare)
                                                              : FileRenderer::Progress (progress));
    // Timed before the side files and the measuring, so the report's measuring is not counted in
    // the speed.
    const auto renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

    if (! result.ok)
    {
        render.renderer().abandon();
        return failed (result.message, result.interrupted);
    }

    // Side files are written only after the audio succeeded, so their failure says the render
    // itself was made.
    if (const auto error = writeSideFiles (render, written.delivery(), voice); error.isNotEmpty())
        return failed ("rendered, but " + error);

    Outcome outcome;
    outcome.ok = true;
    outcome.deliveryGainDb = written.delivery() ? written.delivery()->getGainDb() : 0.0;
    // Read after the render, so the state holds the parameters as the render left them.
    processor->getStateInformation (outcome.state);

    const auto seconds = render.seconds();
    const auto measured = measure (render, voice);
    auto notes = summaryOf (render, written.delivery(), ride, voice, measured);
    notes.add (learned.note);
    // Pieces that came back empty, such as an empty rule or learn note, are dropped.
    notes.removeEmptyStrings();
    // The speed divides audio seconds by render seconds: 600 s rendered in 20 s shows x30; the
    // 1e-6 floor keeps a render that took no time from dividing by zero.
    outcome.message = inputName() + " -> " + render.output().getFileName() + ": " + RenderSummary::oneDecimal (seconds) + " s in "
                      + juce::String (renderSeconds, 2) + " s (x" + juce::String (juce::roundToInt (seconds / std::max (renderSeconds, 1.0e-6)))
                      + " real time)" + headlineFigures (render);

    for (const auto& note : notes)
        outcome.message << "\n  " << note;

    if (options.reportFile != juce::File())
        outcome.report = reportOf (render, *processor, written.delivery(), ride, voice, measured, learned.targetDb, renderSeconds);

    return outcome;
}

// Each job has its own processor, with the checked settings already applied.
std::unique_ptr<TolvaneProcessor> RenderJob::prepareProcessor() const
{
    auto processor = std::make_unique<TolvaneProcessor>();
    settings.applyTo (*processor);
    return processor;
}

// Without --learn the default result is returned, and run ignores it.
TargetLearnPass::Result RenderJob::learnTarget (TolvaneProcessor& processor, const StagedVoice& voice) const
{
    if (! options.learn)
        return {};

    return voice.learn (processor, interrupted);
}

// Before the delivery, the ride is chosen for it unless the user set it (a range asked for is then
// checked on the user's ride). Those passes take the first part of the progress and keep their
// rides to themselves.
RenderJob::ChosenRide RenderJob::chooseRide (TolvaneProcessor& processor, const OpenedRender& render, const StagedVoice& voice) const
{
    // No choice without a loudness target. With one, a ride the user did not set is chosen; a ride
    // the user set is only checked, and only when a maximum LRA is asked for.
    if (! options.loudnessLufs || (! options.maxLraLu && options.setsTheRide()))
        return {};

    constexpr auto choosingShare = 0.4;
    const auto seconds = render.seconds();
    RideChoice choice (*options.loudnessLufs, options.truePeakDbtp.value_or (0.0), options.maxLraLu, options.limiterBudgetDb,
                       options.deliveryMeasure());
    // The passes' own 0 to 1 is scaled into the first 0.4, which showProgress then scales again by
    // renderShare.
    const auto passes = [this, seconds] (double fraction) { return showProgress (choosingShare * fraction, seconds); };

    if (voice.ridesStaged())
        choice.stageInput (voice.rideInputGain(), voice.rideLevelDb());

    auto ride = options.setsTheRide() ? choice.check (processor, render.input(), options.sidechain, passes)
                                      : choice.choose (processor, render.input(), options.sidechain, passes);

    // Only a chosen ride counts as replaced; a check of the user's ride never does.
    const auto replaced = ride.chosen.has_value() && ! options.setsTheRide();
    return { ride.error, std::move (ride), replaced, choosingShare };
}

juce::String RenderJob::writeSideFiles (OpenedRender& render, const LoudnessDelivery* delivery, const StagedVoice& voice) const
{
    if (options.plotFile != juce::File())
    {
        // Without a delivery the plot is drawn with a delivery gain of 0.
        const auto plot = RidePlot::toSvg (render.trace(), render.input().getFileName(), delivery ? delivery->getGainDb() : 0.0, voice.rideGainDb());

        if (const auto error = SideFile::write (options.plotFor (index), plot); error.isNotEmpty())
            return "the plot was not written: " + error;
    }

    // A plot that fails returns before this, so the lane is then not committed.
    if (const auto error = render.commitLane(); error.isNotEmpty())
        return "the ride was not written: " + error;

    return {};
}

// Measuring both files costs more than the render: the levels only for the report.
RenderJob::Measured RenderJob::measure (const OpenedRender& render, const StagedVoice& voice) const
{
    Measured measured;

    // The noise floor is measured only for an audiobook, the levels only for a report.
    if (options.audiobook)
        measured.noiseFloorDb = NoiseFloor::measureDb (render.output());

    if (options.reportFile != juce::File())
    {
        // The ride's idle threshold, on the recording's own scale where its input was staged.
        const auto gate = render.trace().idleThresholdDb() + 3.0 - voice.rideGainDb();
        const auto share = renderShare();
        // Measuring fills the bar from the render's share to the end: with a delivery, from 3 /
        // 5.5, about 0.55. It calls display directly, so the stop flag is not read here.
        measured.levels = LevelStatistics::compare (render.input(), render.output(), gate, [this, share, seconds = render.seconds()] (double fraction) {
            display (share + fraction * (1.0 - share), seconds);
        });
    }

    return measured;
}

// What a lossy delivery came to as listeners get it, for the summary's first line.
juce::String RenderJob::headlineFigures (const OpenedRender& render) const
{
    // Empty unless a published check exists and ran.
    if (const auto* check = render.publishedCheck(); check != nullptr && check->published())
        return ", published at " + check->describePublished();

    return {};
}

juce::StringArray RenderJob::summaryOf (const OpenedRender& render, const LoudnessDelivery* delivery, const ChosenRide& ride,
                                        const StagedVoice& voice, const Measured& measured) const
{
    // Each of the summary's pieces is a line of its own under the first.
    juce::StringArray notes;
    const auto measure = options.deliveryMeasure();

    if (voice.ridesStaged())
        notes.add (RenderSummary::staging (*voice.voice()->loudnessLufs, voice.rideGainDb(), voice.rideLevelDb()));

    if (delivery)
        notes.add (RenderSummary::delivery (*delivery, options.loudnessLufs, measure));

    notes.add (loudnessRule (voice));

    // Only a replaced ride has a chosen one to describe.
    if (ride.replaced)
        notes.add (RenderSummary::chosenRide (*ride.choice->chosen));

    if (delivery)
        notes.add (RenderSummary::overBudget (*delivery, options.limiterBudgetDb, options.loudnessLufs, measure, options.truePeakDbtp.value_or (0.0)));

    if (options.audiobook)
        notes.add (RenderSummary::noiseFloor (measured.noiseFloorDb, RenderOptions::audiobookNoiseFloorDb));

    if (const auto& leftOut = render.metadataLeftOut(); ! leftOut.isEmpty())
        notes.add ("left out: " + leftOut.joinIntoString ("; "));

    // "1 encode", but "2 encodes".
    if (const auto* check = render.publishedCheck(); check != nullptr && check->published())
        notes.add (juce::String ("checked as published in ") + juce::String (check->encodes()) + (check->encodes() == 1 ? " encode" : " encodes"));

    // A mix's levels before its delivery are the rides' already: each voice's are said apart.
    if (measured.levels && ! options.mixed)
        notes.add (RenderSummary::levels (*measured.levels));

    notes.add (voiceNotes (render, voice));
    return notes;
}

juce::var RenderJob::reportOf (const OpenedRender& render, TolvaneProcessor& processor, const LoudnessDelivery* delivery,
                               const ChosenRide& ride, const StagedVoice& voice, const Measured& measured,
                               std::optional<float> learnedTarget, double renderSeconds) const
{
    const auto& renderer = render.renderer();
    const auto& levels = measured.levels;
    const auto* published = render.publishedCheck();

    // The raw object is handed to the returned var, which holds it by reference count.
    auto* report = new juce::DynamicObject();
    report->setProperty ("input", render.input().getFullPathName());
    report->setProperty ("output", render.output().getFullPathName());
    report->setProperty ("sampleRate", renderer.getSampleRate());
    report->setProperty ("channels", renderer.getNumChannels());
    report->setProperty ("seconds", render.seconds());
    // An empty preset name is reported as null.
    report->setProperty ("preset", settings.describePreset().isEmpty() ? juce::var() : juce::var (settings.describePreset()));
    report->setProperty ("settings", RenderReport::settingsOf (processor));
    report->setProperty ("latencySamples", renderer.getLatency());
    report->setProperty ("learnedTargetDb", learnedTarget ? juce::var (*learnedTarget) : juce::var());

    if (levels)
    {
        report->setProperty ("before", RenderReport::figures (levels->before));
        report->setProperty ("after", RenderReport::figures (levels->after));
        report->setProperty ("activeSeconds", levels->before.activeSeconds);
    }

    // Voiced seconds need the measured levels, and the limited seconds within them need a delivery
    // too; otherwise both stay empty.
    const auto voicedSeconds = levels ? std::optional (levels->before.activeSeconds) : std::nullopt;
    const auto limitedVoicedSeconds = levels && delivery ? std::optional (delivery->limitedSecondsWithin (levels->activeWindows)) : std::nullopt;
    report->setProperty ("delivery", delivery ? RenderReport::delivery (*delivery, options.loudnessLufs, limitedVoicedSeconds, voicedSeconds)
                                              : juce::var());

    // The rule is added inside the delivery's object, so only when there was a delivery.
    if (auto* object = report->getProperty ("delivery").getDynamicObject())
    {
        const auto rule = loudnessRule (voice);
        object->setProperty ("targetRule", rule.isEmpty() ? juce::var() : juce::var (rule));
    }
    // A chosen ride appears only when it replaced the user's; the rides tried appear whenever a
    // choice ran, a check included.
    report->setProperty ("chosenRide", ride.replaced ? RenderReport::chosenRide (*ride.choice) : juce::var());
    report->setProperty ("ridesTried", ride.choice ? RenderReport::ridesTried (*ride.choice) : juce::var());
    // Published figures only when the check exists and ran.
    report->setProperty ("published", published && published->published() ? RenderReport::published (*published) : juce::var());
    report->setProperty ("noiseFloorDb", options.audiobook ? RenderReport::orNull (measured.noiseFloorDb) : juce::var());

    const auto [gainLow, gainHigh] = render.trace().gainRangeDb();
    report->setProperty ("gainMinDb", gainLow);
    report->setProperty ("gainMaxDb", gainHigh);
    report->setProperty ("limiterSeconds", render.trace().limiterSeconds());
    report->setProperty ("rideActiveSeconds", render.trace().activeSeconds());
    report->setProperty ("inputMovementDb", RenderReport::orNull (render.trace().levelMovementDb()));
    report->setProperty ("voice", voice.voice() ? RenderReport::voice (*voice.voice(), voice.staging(), voice.rideGainDb(), voice.rideLevelDb())
                                                : juce::var());
    report->setProperty ("renderSeconds", renderSeconds);
    return report;
}

// Where the ride found no voice, or was held over most of it: said, so that a render that did next
// to nothing does not pass for one that levelled.
juce::String RenderJob::voiceNotes (const OpenedRender& render, const StagedVoice& voice) const
{
    // The first case that holds gives the note: a voice looked for but not found; a ride never
    // active; an input with no staged voice that barely moved; a staged ride's share of voiced
    // time. Otherwise nothing.
    const auto& trace = render.trace();
    const auto& staging = voice.staging();

    if (voice.voice() && ! staging.voiceFound)
        return "; " + staging.noVoice;

    if (trace.activeSeconds() <= 0.0)
        return RenderSummary::rideHeldThroughout (trace.idleThresholdDb());

    // Read only when no voice was staged, and only when the trace measured a movement.
    if (const auto movement = trace.levelMovementDb(); ! voice.voice() && movement && *movement < VoiceLevel::leastVoiceMovementDb)
        return RenderSummary::steadyInput (*movement);

    // The ratio divides the ride's active seconds by the voice's voiced seconds, which must be
    // above 0.
    if (voice.ridesStaged() && voice.voice()->voicedSeconds > 0.0)
        return RenderSummary::rideActivity (trace.activeSeconds() / voice.voice()->voicedSeconds, trace.idleThresholdDb());

    return {};
}

// The fraction is scaled into the render's share of the bar; false once the stop flag is set,
// which the passes take as a request to stop.
bool RenderJob::showProgress (double fraction, double audioSeconds) const
{
    display (fraction * renderShare(), audioSeconds);
    return ! interrupted.load();
}

// The render's part of the progress; measuring both files for the report takes the rest. Weighed
// by their times on a 10-minute speech WAV: a plain ride 1, a delivery 3, the measuring 2.5.
double RenderJob::renderShare() const
{
    // With no report the render fills the whole bar.
    if (options.reportFile == juce::File())
        return 1.0;

    // With a delivery the render takes 3 / 5.5, about 0.55; with a plain ride 1 / 3.5, about 0.29.
    const auto render = options.deliversLoudness() ? 3.0 : 1.0;
    return render / (render + 2.5);
}

RenderJob::Outcome RenderJob::failed (const juce::String& why, bool wasInterrupted) const
{
    Outcome outcome;
    outcome.interrupted = wasInterrupted;
    // The message is the input's name, a colon, then the reason.
    outcome.message = inputName() + ": " + why;
    return outcome;
}

} // namespace vr::render
