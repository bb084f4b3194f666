// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DeliveredRender.h"

#include "BlockWorker.h"
#include "FfmpegAudioFormat.h"
#include "GainSearch.h"
#include "GatedLoudnessMeter.h"
#include "PluginProcessor.h"
#include "ProgressShare.h"
#include "PublishedCheck.h"
#include "RideCache.h"
#include "TrialEncode.h"
#include "WrittenResultMeter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vr::render
{

namespace
{
// A cache's failure is reported with the cache's own message, as a write failure.
FileRenderer::Result cacheFailure (const RideCache& cache)
{
    return { FileRenderer::Error::writeFailed, cache.error() };
}
} // namespace

// The present target and ceiling start as the asked ones; only they move later, so messages keep
// naming what was asked.
DeliveredRender::DeliveredRender (FileRenderer& r, TolvaneProcessor& p, double target, double ceiling, PublishedCheck* check,
                                  DeliveryMeasure what)
    : renderer (r),
      processor (p),
      targetLufs (target),
      ceilingDbtp (ceiling),
      askedLufs (target),
      askedCeilingDbtp (ceiling),
      published (check),
      measure (what)
{
}

juce::String DeliveredRender::askedTarget() const
{
    return juce::String (askedLufs, 1) + " " + unitOf (measure);
}

juce::String DeliveredRender::askedCeiling() const
{
    return juce::String (askedCeilingDbtp, 1) + " dBTP";
}

DeliveredRender::Result DeliveredRender::run (const juce::File& input, const juce::File& sidechain, const juce::File& output,
                                              const FileRenderer::Progress& progress)
{
    // A failed step counts as interrupted only when the renderer reports it cancelled.
    const auto failure = [] (const FileRenderer::Result& result) {
        return Result { false, result.error == FileRenderer::Error::cancelled, result.message };
    };

    sampleRate = renderer.getSampleRate();
    numChannels = renderer.getNumChannels();
    RideCache cache (output, numChannels);

    // Progress is shared out as ride 0 to 0.5, encoder trial 0.5 to 0.55 and delivery 0.55 to 1,
    // so a run with no trial jumps from 0.5 to 0.55.
    if (const auto ridden = rideIntoCache (input, sidechain, cache, shareOf (progress, 0.0, 0.5)); ! ridden.render.ok())
        return failure (ridden.render);

    // The trial needs a measured ride, since tryTheEncoder builds its GainSearch from *ride.level;
    // a silent ride goes straight to deliverFromCache, which reports it.
    if (published != nullptr && ride.level)
        if (const auto tried = tryTheEncoder (cache, shareOf (progress, 0.5, 0.05)); ! tried.render.ok())
            return failure (tried.render);

    // A lossy file that misses once decoded is encoded again from the same ride, aimed anew.
    for (;;)
    {
        auto delivered = deliverFromCache (cache, input, sidechain, output, shareOf (progress, 0.55, 0.45));

        // Only a delivery that missed once decoded, with a check present, goes round again;
        // anything else, success or failure, ends the run.
        if (! delivered.missedAsPublished || published == nullptr)
            return delivered;

        // A check with no published measurement cannot aim anew, so the run stops here.
        if (! published->published())
            return { false, false, "the encoded file could not be read back to be measured" };

        if (! published->mayEncodeAgain())
            return { false, false,
                     "the encoded file measures " + published->describePublished() + " after " + juce::String (published->encodes())
                         + " encodes, not " + askedTarget() + " under " + askedCeiling() + "; a higher --bitrate or a lower --true-peak will do" };

        // The check's new aim replaces the present one; with no loudness in it the target stays as
        // it was.
        targetLufs = published->aim().loudnessLufs.value_or (targetLufs);
        ceilingDbtp = published->aim().ceilingDbtp;

        // The renderer is opened again on the same files before the next pass, as deliverFromCache
        // does between refused renders.
        if (const auto reopened = renderer.open (input, sidechain, output); ! reopened.ok())
            return failure (reopened);
    }
}

DeliveredRender::Result DeliveredRender::deliverFromCache (RideCache& cache, const juce::File& input, const juce::File& sidechain,
                                                           const juce::File& output, const FileRenderer::Progress& progress)
{
    // Unlike run's, this failure also carries missedAsPublished, which run uses to decide whether
    // to encode again.
    const auto failure = [] (const FileRenderer::Result& result) {
        return Result { false, result.error == FileRenderer::Error::cancelled, result.message,
                        result.error == FileRenderer::Error::missedAsPublished };
    };

    const auto target = askedTarget();
    const Result noLoudness { false, false, "no loudness to bring to " + target + ": the ridden result is silent, or has no 400 ms stretch above -70 LUFS" };

    const auto ceiling = askedCeiling();
    const auto limiterShare = juce::String (GainSearch::maxLimiterShareDb, 0) + " dB";
    const Result outOfReach { false, false, "cannot reach " + target + " under " + ceiling + " without limiting it by more than " + limiterShare + " of loudness; " + moreRoomFor (measure) + " will do" };

    // No level means the ride's meter found nothing to measure, so no gain can be searched.
    if (! ride.level)
        return noLoudness;

    // The first gain is the target less the ride's level: a ride at -20 LUFS aimed at -16 starts
    // at +4 dB.
    GainSearch search (*ride.level, targetLufs);
    auto gainDb = search.firstGainDb();
    const GainSearch* keepOnlyWhenMet = nullptr;

    // Where nothing can reach the ceiling the gain is exact; else the first gain is measured first.
    if (LoudnessDelivery::mayLimit (ride.samplePeak, gainDb, ceilingDbtp))
    {
        // The trial at the first gain writes nothing and takes the first 40% of this step's
        // progress.
        const auto trial = measureDelivered (cache, gainDb, shareOf (progress, 0.0, 0.4));

        if (! trial.render.ok())
            return failure (trial.render);

        if (! trial.level)
            return noLoudness;

        // When the first gain meets the target, keepOnlyWhenMet stays null and the render below is
        // kept whatever it measures.
        if (! search.isMet (*trial.level))
        {
            search.record (gainDb, *trial.level);
            const auto next = search.next();

            if (! next)
                return outOfReach;

            gainDb = *next;
            // From here the render is measured as it is written and kept only when it meets the
            // target.
            keepOnlyWhenMet = &search;
        }
    }

    for (;;)
    {
        const auto written = renderDelivered (cache, gainDb, keepOnlyWhenMet, shareOf (progress, 0.4, 0.6));

        // Anything but a refusal ends the search: success, or a failure passed up as it is.
        if (written.render.error != FileRenderer::Error::refused)
            return written.render.ok() ? Result { true, false, {} } : failure (written.render);

        if (! written.level)
            return noLoudness;

        // A refused render's measurement becomes the newest point of the secant the search steps
        // along.
        search.record (gainDb, *written.level);
        const auto next = search.next();

        // The search gives no next gain after maxMeasurements or once the limiter would need more
        // than its allowed share, which outOfReach names.
        if (! next)
            return outOfReach;

        gainDb = *next;

        if (const auto reopened = renderer.open (input, sidechain, output); ! reopened.ok())
            return failure (reopened);
    }
}

DeliveredRender::Measured DeliveredRender::rideIntoCache (const juce::File& input, const juce::File& sidechain, RideCache& cache,
                                                          const FileRenderer::Progress& progress)
{
    // A second renderer on the same processor rides the input with no output file, so the ride
    // goes only to the cache.
    FileRenderer riding (processor);
    riding.addFormat (std::make_unique<FfmpegAudioFormat>());
    riding.setInputGain (renderer.getInputGain());

    if (const auto opened = riding.open (input, sidechain, {}); ! opened.ok())
        return { std::nullopt, opened };

    // Latency and length are kept so every later pass reads exactly as many samples as this ride
    // wrote.
    ride.latency = riding.getLatency();
    ride.length = riding.getLength();
    WrittenResultMeter meter (numChannels, sampleRate, ride.latency, ride.length, measure);

    // Kept and measured on the second core, while this one rides the next block.
    BlockWorker keeping (numChannels, FileRenderer::blockSize, [&] (const float* const* channels, int channelCount, int numSamples) {
        // Metering runs before the append, and the append's result decides whether the push
        // succeeded.
        meter.add (channels, channelCount, numSamples);
        return cache.append (channels, numSamples);
    });

    auto kept = true;

    // As long as the delivered render: it reads the ride through the limiter's delay too.
    riding.setOutputStage ({ [&] (float* const* channels, int, int numSamples) { kept = keeping.push (channels, numSamples); },
                             LoudnessDelivery::latencyFor (sampleRate) });

    // A failed cache push turns progress false, which stops the ride early.
    const auto result = riding.process ([&] (double fraction) { return kept && progress (fraction); });

    // finish is called before kept is checked, so the worker is drained either way; a failed keep
    // reports the cache's error ahead of the ride's own.
    if (! keeping.finish() || ! kept)
        return { std::nullopt, cacheFailure (cache) };

    if (! result.ok())
        return { std::nullopt, result };

    // The level and sample peak kept here drive the first gain and the mayLimit check in
    // deliverFromCache.
    ride.level = meter.level();
    ride.samplePeak = meter.getSamplePeak();
    return { ride.level, {} };
}

DeliveredRender::Measured DeliveredRender::tryTheEncoder (RideCache& cache, const FileRenderer::Progress& progress)
{
    TrialEncode trial (numChannels, sampleRate);
    // The first gain is measured with each delivered block also handed to the encoder trial.
    const auto measured = measureDelivered (cache, GainSearch (*ride.level, targetLufs).firstGainDb(), progress, &trial);

    if (measured.render.ok())
    {
        // Only a trial that ran to the end moves the aim.
        published->foresee (trial);
        targetLufs = published->aim().loudnessLufs.value_or (targetLufs);
        ceilingDbtp = published->aim().ceilingDbtp;
    }

    return measured;
}

DeliveredRender::Measured DeliveredRender::measureDelivered (RideCache& cache, double gainDb, const FileRenderer::Progress& progress,
                                                             TrialEncode* trial)
{
    // Each measurement builds a fresh delivery, so its limiter starts from the same state as the
    // render's will.
    LoudnessDelivery atGain (gainDb, ceilingDbtp);
    auto stage = atGain.stageFor (sampleRate, numChannels);
    // The ride's tail is read through both delays: for example 480000 samples with latencies 256
    // and 240 read 480496.
    const auto total = ride.length + ride.latency + stage.latency;
    WrittenResultMeter meter (numChannels, sampleRate, ride.latency + stage.latency, ride.length, measure);
    juce::AudioBuffer<float> buffer (numChannels, FileRenderer::blockSize);

    // Every pass reads the cache from its start.
    if (! cache.rewind())
        return { std::nullopt, cacheFailure (cache) };

    // The meter on the second core, while this one reads and limits the next block.
    BlockWorker metering (numChannels, FileRenderer::blockSize, [&meter, trial] (const float* const* channels, int channelCount, int n) {
        meter.add (channels, channelCount, n);

        if (trial != nullptr)
            trial->add (channels, n);

        return true;
    });

    // The same blocks as the render's, so the limiter does here exactly what it does there.
    for (juce::int64 p = 0; p < total;)
    {
        // The last block is shorter: with 480496 samples and blocks of 512 it holds 240.
        const auto n = static_cast<int> (std::min<juce::int64> (FileRenderer::blockSize, total - p));

        if (! cache.read (buffer.getArrayOfWritePointers(), n))
            return { std::nullopt, cacheFailure (cache) };

        stage.process (buffer.getArrayOfWritePointers(), numChannels, n);
        [[maybe_unused]] const auto pushed = metering.push (buffer.getArrayOfReadPointers(), n);
        p += n;

        if (! progress (static_cast<double> (p) / static_cast<double> (total)))
            return { std::nullopt, { FileRenderer::Error::cancelled, "cancelled" } };
    }

    // finish waits for the worker, so the meter has every block before its level is read.
    [[maybe_unused]] const auto measured = metering.finish();
    return { meter.level(), {} };
}

DeliveredRender::Measured DeliveredRender::renderDelivered (RideCache& cache, double gainDb, const GainSearch* keepOnlyWhenMet,
                                                            const FileRenderer::Progress& progress)
{
    // The delivery is kept as a member, since the stage captures it and getDelivery reports the
    // last render's.
    delivery.emplace (gainDb, ceilingDbtp);
    auto stage = delivery->stageFor (sampleRate, numChannels);

    // Windows start after both delays, so the count lines up with the output's first sample.
    if (limiterWindowSeconds > 0.0)
        delivery->countLimitingPerWindow (limiterWindowSeconds, ride.latency + stage.latency);

    if (! cache.rewind())
        return { std::nullopt, cacheFailure (cache) };

    // The renderer reads the ride from the cache instead of running the processor again.
    renderer.setRideSource ([&cache] (float* const* channels, int, int numSamples) { return cache.read (channels, numSamples); });

    std::optional<WrittenResultMeter> meter;
    std::optional<BlockWorker> metering;
    std::optional<double> measured;

    if (keepOnlyWhenMet != nullptr)
    {
        // Measured on the second core as it is written, and kept only when it meets the target.
        meter.emplace (numChannels, sampleRate, ride.latency + stage.latency, ride.length, measure);
        metering.emplace (numChannels, FileRenderer::blockSize, [&meter] (const float* const* channels, int channelCount, int n) {
            meter->add (channels, channelCount, n);
            return true;
        });

        // The wrapped stage delivers each block first, then hands the delivered samples to the
        // meter.
        stage = { [&, deliver = stage.process] (float* const* channels, int channelCount, int numSamples) {
                     deliver (channels, channelCount, numSamples);
                     [[maybe_unused]] const auto pushed = metering->push (channels, numSamples);
                 },
                  stage.latency };

        // The measurement is taken when the render asks whether to keep its file; a meter that
        // fails to finish leaves measured empty and the file is refused.
        renderer.setAcceptance ([&] (const juce::File&) {
            measured = metering->finish() ? meter->level() : std::nullopt;
            return measured && keepOnlyWhenMet->isMet (*measured);
        });
    }

    renderer.setOutputStage (stage);
    auto result = PublishedCheck::process (renderer, published, progress);

    // The stage and the check hold this pass's locals.
    renderer.setOutputStage ({});
    renderer.setAcceptance ({});

    // A cache error overrides whatever the render reported.
    if (cache.error().isNotEmpty())
        result = cacheFailure (cache);

    // Without a search, measured stays empty even for a written render.
    return { measured, result };
}

} // namespace vr::render
