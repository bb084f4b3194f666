// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RenderJob.h"

#include "DeliveredRender.h"
#include "FfmpegAudioFormat.h"
#include "FfmpegAudioReader.h"
#include "FfmpegAudioWriter.h"
#include "FileRenderer.h"
#include "LevelStatistics.h"
#include "LoudnessDelivery.h"
#include "NoiseFloor.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"
#include "ProgressShare.h"
#include "PublishedCheck.h"
#include "RecordingMetadata.h"
#include "RideChoice.h"
#include "RidePlot.h"
#include "RideTrace.h"
#include "SideFile.h"
#include "StreamedSideFile.h"
#include "TargetLearnPass.h"

namespace vr::render
{

namespace
{
// How an MP3, M4A or Opus output is written through FFmpeg, as the options ask (bit rate, else the
// format's default; LAME's V level; the audiobook's MP3 rate), with the input's tags, cover and
// chapters unless the options leave them out; what an output cannot hold is noted in leftOut.
FfmpegAudioWriter::Settings writerSettingsFor (const juce::String& name, int defaultKbps, const RenderOptions& options,
                                               const juce::File& input, juce::StringArray* leftOut)
{
    using Codec = FfmpegAudioWriter::Codec;

    FfmpegAudioWriter::Settings settings;
    settings.codec = name == "mp3" ? Codec::mp3 : name == "m4a" ? Codec::aac
                                                                : Codec::opus;
    settings.bitrateKbps = options.bitrateKbps.value_or (defaultKbps);
    settings.vbrLevel = options.vbrLevel;
    settings.metadataSource = options.keepMetadata ? input : juce::File();
    settings.leftOut = leftOut;
    settings.rateOverride = settings.codec == Codec::mp3 && options.audiobook ? RenderOptions::audiobookRate : 0;
    return settings;
}

FileRenderer::WriterFactory writerFactoryFor (const FfmpegAudioWriter::Settings& settings)
{
    return [settings] (juce::OutputStream* stream, double rate, int channels) {
        return std::unique_ptr<juce::AudioFormatWriter> (FfmpegAudioWriter::create (stream, rate, channels, settings));
    };
}

void addPublishingFormats (FileRenderer& renderer, const RenderOptions& options, const juce::File& input, juce::StringArray& leftOut)
{
    for (const auto& [extension, defaultKbps] : RenderOptions::writtenFormats)
        if (defaultKbps != 0)
            renderer.addOutputFormat ("." + juce::String (extension),
                                      writerFactoryFor (writerSettingsFor (extension, defaultKbps, options, input, &leftOut)));
}

// A WAV or FLAC output carries none of the recording's tags, cover art or chapters: said, not dropped
// silently.
void noteWhatAPlainOutputLeavesOut (const juce::File& input, juce::StringArray& leftOut)
{
    RecordingMetadata metadata;

    if (! metadata.readFrom (input))
        return;

    if (const auto held = metadata.held(); ! held.isEmpty())
        leftOut.add (held.joinIntoString (", ") + " (a WAV or FLAC output carries none here)");
}

// The framework's FLAC reader gives silence for whatever a cut-off or damaged file lacks, so a FLAC is
// also decoded by FFmpeg, which counts what is really there. Empty when the file is whole.
juce::String flacProblemOf (const juce::File& file, juce::int64 statedLength, double sampleRate)
{
    if (! file.hasFileExtension (".flac"))
        return {};

    const auto reader = FfmpegAudioReader::openFlac (file.createInputStream());

    if (reader == nullptr)
        return file.getFileName() + " is damaged or cut off: it does not decode to its end";

    if (reader->lengthInSamples < statedLength)
        return file.getFileName() + " is cut off: only " + juce::String (static_cast<double> (reader->lengthInSamples) / sampleRate, 1)
               + " s of its " + juce::String (static_cast<double> (statedLength) / sampleRate, 1) + " s decode";

    return {};
}

// The output's encoder as the file's, without its tags: for the trial of what it does to the sound.
FileRenderer::WriterFactory trialEncoderFor (const juce::File& output, const RenderOptions& options)
{
    for (const auto& [extension, defaultKbps] : RenderOptions::writtenFormats)
        if (defaultKbps != 0 && output.hasFileExtension (extension))
            return writerFactoryFor (writerSettingsFor (extension, defaultKbps, options, {}, nullptr));

    return {};
}

juce::var orNull (const std::optional<double>& value)
{
    return value ? juce::var (*value) : juce::var();
}

juce::var figuresToVar (const LevelFigures& figures)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("p10Db", figures.p10Db);
    object->setProperty ("p50Db", figures.p50Db);
    object->setProperty ("p90Db", figures.p90Db);
    object->setProperty ("spreadDb", figures.spreadDb());
    object->setProperty ("peakDbfs", figures.peakDb);
    object->setProperty ("integratedLufs", orNull (figures.integratedLufs));
    object->setProperty ("loudnessRangeLu", orNull (figures.loudnessRangeLu));
    object->setProperty ("truePeakDbtp", orNull (figures.truePeakDbtp));
    return object;
}

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

juce::String oneDecimal (const std::optional<double>& value)
{
    return value ? oneDecimal (*value) : juce::String ("none");
}

// ", loudness -24.0 -> -16.0 LUFS, LRA 21.7 -> 16.9 LU, true peak -3.1 -> -1.0 dBTP"
juce::String loudnessSummary (const LevelFigures& before, const LevelFigures& after)
{
    return ", loudness " + oneDecimal (before.integratedLufs) + " -> " + oneDecimal (after.integratedLufs) + " LUFS, LRA "
           + oneDecimal (before.loudnessRangeLu) + " -> " + oneDecimal (after.loudnessRangeLu) + " LU, true peak "
           + oneDecimal (before.truePeakDbtp) + " -> " + oneDecimal (after.truePeakDbtp) + " dBTP";
}

// ", brought 6.4 dB up to -16.0 LUFS, true peaks held under -1.0 dBTP for 17.5 s, at most 6.3 dB"
juce::String deliverySummary (const LoudnessDelivery& delivery, const std::optional<double>& targetLufs, DeliveryMeasure measure)
{
    juce::String text;

    if (targetLufs)
        text << ", " << (delivery.getGainDb() >= 0.0 ? "brought " : "taken ") << oneDecimal (std::abs (delivery.getGainDb()))
             << (delivery.getGainDb() >= 0.0 ? " dB up" : " dB down") << " to " << oneDecimal (*targetLufs) << " " << unitOf (measure);

    text << ", true peaks held under " << oneDecimal (delivery.getCeilingDbtp()) << " dBTP";

    if (delivery.limitedSeconds() > 0.0)
        text << " for " << oneDecimal (delivery.limitedSeconds()) << " s, at most " << oneDecimal (-delivery.deepestReductionDb()) << " dB";

    return text;
}

// The ride a delivery chose, in the units a user sets it in the plug-in.
juce::String chosenRideSummary (const RideChoice::Tried& chosen)
{
    juce::String text;
    text << ", ride chosen for the delivery: target " << oneDecimal (chosen.ride.targetDb) << " dBFS, ranges +/-"
         << oneDecimal (chosen.ride.rangeDb) << " dB, detector " << juce::roundToInt (chosen.ride.detectorMs) << " ms"
         << (chosen.ride.ownLimiter ? "" : ", its limiter off (the delivery's holds the peaks)") << ", loudness range "
         << oneDecimal (chosen.rangeLu.value_or (0.0)) << " LU";
    return text;
}

// Where the limiter worked more than the budget: a ride moves phrases, not the peaks within a word,
// so what avoids it is a delivery with more room between loudness and ceiling.
juce::String overBudgetSummary (const LoudnessDelivery& delivery, const RenderOptions& options)
{
    if (-delivery.deepestReductionDb() <= options.limiterBudgetDb || ! options.loudnessLufs)
        return {};

    juce::String text;
    text << "; the limiter took up to " << oneDecimal (-delivery.deepestReductionDb()) << " dB at the peaks, over its "
         << oneDecimal (options.limiterBudgetDb) << " dB budget: the voice's peaks stand further above its loudness than "
         << oneDecimal (*options.loudnessLufs) << " " << unitOf (options.deliveryMeasure())
         << " under " << oneDecimal (options.truePeakDbtp.value_or (0.0))
         << " dBTP leaves room for; a lower --loudness or a higher --true-peak avoids it";
    return text;
}

juce::var triedRideToVar (const RideChoice::Tried& tried)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("target", tried.ride.targetDb);
    object->setProperty ("rangeUp", tried.ride.rangeDb);
    object->setProperty ("rangeDown", tried.ride.rangeDb);
    object->setProperty ("detectorWindow", tried.ride.detectorMs);
    object->setProperty ("limiter", tried.ride.ownLimiter ? 1 : 0);
    object->setProperty ("level", tried.level);
    object->setProperty ("loudnessRangeLu", orNull (tried.rangeLu));
    object->setProperty ("limiterDb", tried.limiterDb);
    object->setProperty ("asSet", tried.asSet);
    return object;
}

// The settings chosen (the parameters' ids, as the plug-in takes them) and every candidate tried.
juce::var chosenRideToVar (const RideChoice::Result& choice)
{
    auto chosen = triedRideToVar (*choice.chosen);
    auto* object = chosen.getDynamicObject();
    juce::Array<juce::var> tried;

    for (const auto& t : choice.tried)
        tried.add (triedRideToVar (t));

    object->setProperty ("tried", tried);
    return chosen;
}

// What the lossy file holds once decoded, and how many encodes it took to keep the promise.
juce::var publishedToVar (const PublishedCheck& check)
{
    auto* published = new juce::DynamicObject();
    const auto& figures = *check.published();
    published->setProperty (check.getMeasure() == DeliveryMeasure::rms ? "rmsDb" : "integratedLufs",
                            figures.level ? juce::var (*figures.level) : juce::var());
    published->setProperty ("truePeakDbtp", figures.truePeakDbtp ? juce::var (*figures.truePeakDbtp) : juce::var());
    published->setProperty ("encodes", check.encodes());
    return published;
}

// The limiter's time also as a share of the time the voice was heard (the report's windows above
// the gate), where there was any.
juce::var deliveryToVar (const LoudnessDelivery& delivery, const std::optional<double>& targetLufs, std::optional<double> voicedSeconds)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("targetLufs", orNull (targetLufs));
    object->setProperty ("gainDb", delivery.getGainDb());
    object->setProperty ("truePeakCeilingDbtp", delivery.getCeilingDbtp());
    object->setProperty ("limiterSeconds", delivery.limitedSeconds());
    object->setProperty ("limiterShareOfVoiced",
                         voicedSeconds && *voicedSeconds > 0.0 ? juce::var (delivery.limitedSeconds() / *voicedSeconds) : juce::var());
    object->setProperty ("limiterDeepestDb", delivery.deepestReductionDb());
    return object;
}

// Sets the ride parameter from the lane before each stretch, as a host plays a lane back: the
// lane lies on the input's timeline, and the processor works the latency ahead of it.
FileRenderer::Automation automationFor (const AutomationLane& lane, TolvaneProcessor& processor, double sampleRate, int latency)
{
    auto* ride = processor.getValueTreeState().getParameter (vr::ids::ride);

    return [&lane, ride, sampleRate, latency] (juce::int64 position) {
        const auto seconds = static_cast<double> (position - latency) / sampleRate;
        ride->setValueNotifyingHost (ride->convertTo0to1 (lane.gainDbAt (seconds)));
    };
}
} // namespace

RenderJob::RenderJob (const RenderOptions& o, const ProcessorSettings& s, std::size_t i, ProgressDisplay& d, const std::atomic<bool>& stop)
    : options (o), settings (s), index (i), display (d), interrupted (stop)
{
}

juce::var RenderJob::settingsOf (TolvaneProcessor& processor) const
{
    auto* object = new juce::DynamicObject();

    for (const auto& spec : vr::parameterTable)
        object->setProperty (spec.id, processor.getValueTreeState().getRawParameterValue (spec.id)->load());

    return object;
}

RenderJob::Outcome RenderJob::run()
{
    const auto& input = options.inputs[index];
    const auto output = options.outputFor (index);
    const auto name = input.getFileName();
    Outcome outcome;

    auto processor = std::make_unique<TolvaneProcessor>();
    settings.applyTo (*processor);

    std::optional<float> learnedTarget;

    if (options.learn)
    {
        const auto learned = TargetLearnPass::run (*processor, input, interrupted);

        if (! learned.targetDb)
        {
            outcome.interrupted = interrupted.load();
            outcome.message = name + ": " + learned.error;
            return outcome;
        }

        learnedTarget = learned.targetDb;
    }

    juce::StringArray metadataLeftOut;
    FileRenderer renderer (*processor);
    renderer.addFormat (std::make_unique<FfmpegAudioFormat>());
    addPublishingFormats (renderer, options, input, metadataLeftOut);

    if (options.keepMetadata && ! RenderOptions::isLossy (output))
        noteWhatAPlainOutputLeavesOut (input, metadataLeftOut);

    if (const auto opened = renderer.open (input, options.sidechain, output); ! opened.ok())
    {
        outcome.message = name + ": " + opened.message;
        return outcome;
    }

    if (const auto problem = flacProblemOf (input, renderer.getLength(), renderer.getSampleRate()); problem.isNotEmpty())
    {
        renderer.abandon();
        outcome.message = name + ": " + problem;
        return outcome;
    }

    if (const auto& lane = settings.getRideAutomation())
        renderer.setAutomation (automationFor (*lane, *processor, renderer.getSampleRate(), renderer.getLatency()));

    RideTrace trace (renderer.getSampleRate(), renderer.getLength(), renderer.getLatency());
    std::optional<StreamedSideFile> laneFile;

    if (options.rideFile != juce::File())
        if (auto* stream = laneFile.emplace (options.rideFor (index)).stream())
            trace.writeLaneTo (*stream);

    const auto seconds = trace.durationSeconds();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    const auto progress = [&] (double fraction) {
        trace.drain (*processor);
        display.update (index, fraction, seconds);
        return ! interrupted.load();
    };

    // A loudness target brings its own passes (a ride kept for the search, the search, the render);
    // a ceiling alone is a stage of the one render.
    std::optional<DeliveredRender> delivered;
    std::optional<LoudnessDelivery> ceilingOnly;
    const LoudnessDelivery* delivery = nullptr;
    const auto ceiling = options.truePeakDbtp.value_or (0.0);
    DeliveredRender::Result result;

    // A lossy file's promise is kept by the file as decoded, not by the samples before the encoder.
    std::optional<PublishedCheck> publishedCheck;
    const auto measure = options.deliveryMeasure();

    if (options.deliversLoudness() && RenderOptions::isLossy (output))
    {
        publishedCheck.emplace (PublishedCheck::Aim { options.loudnessLufs, ceiling }, measure, trialEncoderFor (output, options));
        renderer.setPublishedCheck ([&publishedCheck] (const juce::File& written) { return publishedCheck->accept (written); });
    }

    // Before the delivery, the ride is chosen for it unless the user set it (a range asked for is
    // then checked on the user's ride). Those passes take the first part of the progress and keep
    // their rides to themselves.
    std::optional<RideChoice::Result> chosenRide;
    auto deliveryProgress = FileRenderer::Progress (progress);

    if (options.loudnessLufs && (options.maxLraLu || ! options.setsTheRide()))
    {
        constexpr auto choosingShare = 0.4;
        RideChoice choice (*options.loudnessLufs, ceiling, options.maxLraLu, options.limiterBudgetDb, measure);
        // Called from two threads at once: the display takes its own lock.
        const auto passes = [this, &seconds] (double fraction) {
            display.update (index, choosingShare * fraction, seconds);
            return ! interrupted.load();
        };
        auto ride = options.setsTheRide() ? choice.check (*processor, input, options.sidechain, passes)
                                          : choice.choose (*processor, input, options.sidechain, passes);

        if (ride.error.isNotEmpty())
        {
            renderer.abandon();
            outcome.message = name + ": " + ride.error;
            return outcome;
        }

        if (ride.chosen && ! options.setsTheRide())
            chosenRide = std::move (ride);

        deliveryProgress = shareOf (progress, choosingShare, 1.0 - choosingShare);
    }

    if (options.loudnessLufs)
    {
        delivered.emplace (renderer, *processor, *options.loudnessLufs, ceiling, publishedCheck ? &*publishedCheck : nullptr, measure);
        result = delivered->run (input, options.sidechain, output, deliveryProgress);
        delivery = delivered->getDelivery();
    }
    else
    {
        if (options.deliversLoudness())
        {
            delivery = &ceilingOnly.emplace (0.0, ceiling);
            renderer.setOutputStage (ceilingOnly->stageFor (renderer.getSampleRate(), renderer.getNumChannels()));
        }

        const auto rendered = renderer.process (progress);
        result = { rendered.ok(), rendered.error == FileRenderer::Error::cancelled, rendered.message };

        // A ceiling alone is not searched: the limiter's ceiling that would hold is named instead.
        if (rendered.error == FileRenderer::Error::missedAsPublished)
            result.message = ! publishedCheck->published()
                                 ? juce::String ("the encoded file could not be read back to be measured")
                                 : "the encoded file measures " + publishedCheck->describePublished() + ", over the ceiling of "
                                       + juce::String (ceiling, 1) + " dBTP; --true-peak "
                                       + juce::String (publishedCheck->aim().ceilingDbtp, 1) + " will do";
    }

    const auto renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

    if (! result.ok)
    {
        renderer.abandon();
        outcome.interrupted = result.interrupted;
        outcome.message = name + ": " + result.message;
        return outcome;
    }

    processor->getStateInformation (outcome.state);
    outcome.ok = true;
    outcome.message = name + " -> " + output.getFileName() + ": " + oneDecimal (seconds) + " s in " + juce::String (renderSeconds, 2)
                      + " s (x" + juce::String (juce::roundToInt (seconds / std::max (renderSeconds, 1.0e-6))) + " real time)";

    if (options.plotFile != juce::File())
    {
        const auto plot = RidePlot::toSvg (trace, name, delivery ? delivery->getGainDb() : 0.0);

        if (const auto error = SideFile::write (options.plotFor (index), plot); error.isNotEmpty())
        {
            outcome.ok = false;
            outcome.message = name + ": rendered, but the plot was not written: " + error;
            return outcome;
        }
    }

    if (laneFile)
    {
        if (const auto error = laneFile->commit(); error.isNotEmpty())
        {
            outcome.ok = false;
            outcome.message = name + ": rendered, but the ride was not written: " + error;
            return outcome;
        }
    }

    if (delivery)
        outcome.message << deliverySummary (*delivery, options.loudnessLufs, measure);

    if (chosenRide)
        outcome.message << chosenRideSummary (*chosenRide->chosen);

    if (delivery)
        outcome.message << overBudgetSummary (*delivery, options);

    std::optional<double> noiseFloorDb;

    if (options.audiobook)
    {
        noiseFloorDb = NoiseFloor::measureDb (output);
        outcome.message << ", noise floor " << oneDecimal (noiseFloorDb) << " dB";

        if (noiseFloorDb && *noiseFloorDb > RenderOptions::audiobookNoiseFloorDb)
            outcome.message << ": above the stores' -60 dB, which riding cannot lower (the room's noise between the words; "
                               "a noise reduction before the ride will)";
    }

    if (! metadataLeftOut.isEmpty())
        outcome.message << ", left out: " << metadataLeftOut.joinIntoString ("; ");

    if (publishedCheck && publishedCheck->published())
        outcome.message << ", published " << publishedCheck->describePublished() << " (" << publishedCheck->encodes()
                        << (publishedCheck->encodes() == 1 ? " encode)" : " encodes)");

    // Measuring both files costs more than the render: only for the report.
    if (options.reportFile == juce::File())
        return outcome;

    const auto gate = processor->getValueTreeState().getRawParameterValue (vr::ids::idleThreshold)->load() + 3.0;
    const auto levels = LevelStatistics::compare (input, output, gate);
    const auto [gainLow, gainHigh] = trace.gainRangeDb();

    auto* report = new juce::DynamicObject();
    report->setProperty ("input", input.getFullPathName());
    report->setProperty ("output", output.getFullPathName());
    report->setProperty ("sampleRate", renderer.getSampleRate());
    report->setProperty ("channels", renderer.getNumChannels());
    report->setProperty ("seconds", seconds);
    report->setProperty ("preset", settings.describePreset().isEmpty() ? juce::var() : juce::var (settings.describePreset()));
    report->setProperty ("settings", settingsOf (*processor));
    report->setProperty ("latencySamples", renderer.getLatency());
    report->setProperty ("learnedTargetDb", learnedTarget ? juce::var (*learnedTarget) : juce::var());

    if (levels)
    {
        report->setProperty ("before", figuresToVar (levels->before));
        report->setProperty ("after", figuresToVar (levels->after));
        report->setProperty ("activeSeconds", levels->before.activeSeconds);
        outcome.message << ", level spread " << oneDecimal (levels->before.spreadDb()) << " -> " << oneDecimal (levels->after.spreadDb())
                        << " dB";

        outcome.message << loudnessSummary (levels->before, levels->after);
    }

    const auto voicedSeconds = levels ? std::optional (levels->before.activeSeconds) : std::nullopt;
    report->setProperty ("delivery", delivery ? deliveryToVar (*delivery, options.loudnessLufs, voicedSeconds) : juce::var());
    report->setProperty ("chosenRide", chosenRide ? chosenRideToVar (*chosenRide) : juce::var());
    report->setProperty ("published", publishedCheck && publishedCheck->published() ? publishedToVar (*publishedCheck) : juce::var());
    report->setProperty ("noiseFloorDb", options.audiobook ? orNull (noiseFloorDb) : juce::var());

    report->setProperty ("gainMinDb", gainLow);
    report->setProperty ("gainMaxDb", gainHigh);
    report->setProperty ("limiterSeconds", trace.limiterSeconds());
    report->setProperty ("renderSeconds", renderSeconds);
    outcome.report = report;
    return outcome;
}

} // namespace vr::render
