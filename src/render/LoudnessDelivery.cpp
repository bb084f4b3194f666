/*
 * Rides a file once into a cache while measuring what a plain render would write. It then finds
 * the delivery gain by replaying that cache through the gain and a true-peak limiter. ride fills
 * the cache and leaves it rewound. fit needs no pass when the gained sample peak, scaled by the
 * limiter's interpolator bound, already sits under the ceiling. Otherwise fit runs
 * measureDelivered once per pass; each pass reads the cache to its end and rewinds it. stageFor
 * gives the gain-then-limit callback that both the trial passes and the real render use, so the
 * measured samples and the written ones come from the same blocks.
 */
#include "LoudnessDelivery.h"

#include "BlockWorker.h"
#include "GatedLoudnessMeter.h"
#include "PluginProcessor.h"
#include "RideCache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace vr::render
{

namespace
{
// integratedLufs stays empty when a read fails, the pass is cancelled, or the meter finds nothing
// to measure. error and interrupted tell these cases apart.
struct Measured
{
    std::optional<double> integratedLufs;
    double samplePeak = 0.0;
    juce::String error;
    bool interrupted = false;
};

// What the written file would hold, measured block by block: the `length` samples after the delays.
class WrittenResultMeter
{
public:
    // skip counts the delay samples still to drop at the start, and remaining counts the samples
    // still to measure. Once both reach zero, later blocks add nothing.
    WrittenResultMeter (int numChannels, double sampleRate, juce::int64 delay, juce::int64 length)
        : skip (delay), remaining (length)
    {
        meter.prepare (sampleRate, static_cast<std::size_t> (numChannels));
    }

    void add (const float* const* channels, int numChannels, int numSamples)
    {
        // Example with a 300-sample delay and 256-sample blocks: the first block is skipped whole
        // (offset 256, n 0). The second skips 44 and measures 212.
        const auto offset = std::min<juce::int64> (skip, numSamples);
        const auto n = static_cast<int> (std::min<juce::int64> (numSamples - offset, remaining));
        skip -= offset;
        remaining -= n;
        // Holds the first two channels, each moved past the skipped samples; the second pointer is
        // null for mono.
        const std::array<const float*, 2> start { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (start[static_cast<std::size_t> (ch)], n);
            // A linear sample peak: the larger of the negated minimum and the maximum, so a
            // negative swing counts as much as a positive one.
            samplePeak = std::max ({ samplePeak, static_cast<double> (-range.getStart()), static_cast<double> (range.getEnd()) });
        }

        meter.add ({ start.data(), static_cast<std::size_t> (numChannels) }, static_cast<std::size_t> (n));
    }

    [[nodiscard]] Measured result() const { return { meter.integratedLufs(), samplePeak, {}, false }; }

private:
    vr::dsp::GatedLoudnessMeter meter;
    juce::int64 skip;
    juce::int64 remaining;
    double samplePeak = 0.0;
};

// The delivered result of the kept ride with `delivery`'s gain and limiter, measured as a render
// would write it: the same blocks, so the limiter does exactly what it does in the render.
Measured measureDelivered (RideCache& cache, const LoudnessDelivery::Ride& ride, LoudnessDelivery& delivery,
                           const FileRenderer::Progress& progress)
{
    // Each pass asks for a new stage, which prepares the limiter again at the ride's rate.
    auto stage = delivery.stageFor (ride.sampleRate, ride.numChannels);
    // The pass reads past the input by both delays so that the last samples come out of the
    // processor and the limiter. Example: length 48000, latency 64, limiter 32. The pass reads
    // 48096 samples, skips 96 and measures 48000.
    const auto total = ride.length + ride.latency + stage.latency;
    WrittenResultMeter meter (ride.numChannels, ride.sampleRate, ride.latency + stage.latency, ride.length);
    juce::AudioBuffer<float> buffer (ride.numChannels, FileRenderer::blockSize);

    // The meter on the second core, while this one reads and limits the next block.
    BlockWorker metering (ride.numChannels, FileRenderer::blockSize, [&meter] (const float* const* channels, int numChannels, int n)
    {
        meter.add (channels, numChannels, n);
        return true;
    });

    for (juce::int64 p = 0; p < total;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (FileRenderer::blockSize, total - p));

        // The cache can give this many samples only because ride kept the extra samples that the
        // limiter's delay needs.
        if (! cache.read (buffer.getArrayOfWritePointers(), n))
            return { std::nullopt, 0.0, cache.error(), false };

        stage.process (buffer.getArrayOfWritePointers(), ride.numChannels, n);
        [[maybe_unused]] const auto pushed = metering.push (buffer.getArrayOfReadPointers(), n);
        p += n;

        // A false from progress ends the pass marked as interrupted, so fit reports a cancellation
        // rather than a failure.
        if (! progress (static_cast<double> (p) / static_cast<double> (total)))
            return { std::nullopt, 0.0, "cancelled", true };
    }

    // The worker adds to the meter on its own thread, so metering is finished before the meter is
    // read below.
    [[maybe_unused]] const auto measured = metering.finish();

    // Rewinding leaves the cache ready for the next pass or for the render.
    if (! cache.rewind())
        return { std::nullopt, 0.0, cache.error(), false };

    return meter.result();
}
} // namespace

LoudnessDelivery::Ride LoudnessDelivery::ride (TolvaneProcessor& processor, const juce::File& input, const juce::File& sidechain,
                                               RideCache& cache, const FileRenderer::Progress& progress)
{
    FileRenderer renderer (processor);
    Ride ride;

    // No output file is named: this pass only rides, keeps and measures.
    if (const auto opened = renderer.open (input, sidechain, {}); ! opened.ok())
    {
        ride.error = opened.message;
        return ride;
    }

    ride.sampleRate = renderer.getSampleRate();
    ride.numChannels = renderer.getNumChannels();
    ride.latency = renderer.getLatency();
    ride.length = renderer.getLength();

    // Only the processor's latency is skipped here. The stage below passes samples through
    // unchanged, so the samples it keeps carry no limiter delay.
    WrittenResultMeter meter (ride.numChannels, ride.sampleRate, ride.latency, ride.length);

    // Kept and measured on the second core, while this one rides the next block.
    BlockWorker keeping (ride.numChannels, FileRenderer::blockSize, [&] (const float* const* channels, int numChannels, int numSamples)
    {
        meter.add (channels, numChannels, numSamples);
        // The cache's append result becomes the worker's result, so a failed write shows up
        // through push or finish.
        return cache.append (channels, numSamples);
    });

    auto kept = true;

    // As long as the delivered render: it reads the ride through the limiter's delay too.
    renderer.setOutputStage ({ [&] (float* const* channels, int, int numSamples) { kept = keeping.push (channels, numSamples); },
                               static_cast<int> (vr::dsp::TruePeakLimiter::latencyFor (ride.sampleRate)) });

    // Once keeping has failed, progress returns false and the render stops early.
    const auto result = renderer.process ([&] (double fraction) { return kept && progress (fraction); });
    // finish is called even after a failed push, and both its result and the earlier one count.
    kept = keeping.finish() && kept;

    // Cache failures are checked before the render's result, because a failed write also stops the
    // render as if it were cancelled. The write error is the one reported.
    if (! kept || ! cache.rewind())
    {
        ride.error = cache.error();
        return ride;
    }

    if (! result.ok())
    {
        ride.error = result.message;
        ride.interrupted = result.error == FileRenderer::Error::cancelled;
        return ride;
    }

    const auto measured = meter.result();
    ride.integratedLufs = measured.integratedLufs;
    ride.samplePeak = measured.samplePeak;
    return ride;
}

LoudnessDelivery::Fit LoudnessDelivery::fit (RideCache& cache, const Ride& ride, double targetLufs, double ceilingDbtp,
                                             const FileRenderer::Progress& progress)
{
    // Nothing measured, as with silence, gives no gain and no error.
    if (! ride.integratedLufs)
        return { std::nullopt, {}, false };

    constexpr int maxPasses = 4;

    const auto passProgress = [&] (int pass)
    {
        // Each pass gets a quarter of the whole. Example: pass 2 at half done reports (2 + 0.5) /
        // 4 = 0.625.
        return [&progress, pass] (double fraction) { return progress ((pass + fraction) / maxPasses); };
    };

    const auto linearGainDb = targetLufs - *ride.integratedLufs;
    auto gainDb = linearGainDb;

    // Peaks this far under the ceiling stay under it between samples too: the gain is exact.
    const auto ceiling = std::pow (10.0, (ceilingDbtp - ceilingMarginDb) / 20.0);

    // Example: a peak of 0.5 with +3 dB of gain gives about 0.706, which is then scaled by the
    // bound. If that stays under about 0.881 (−1.1 dBTP for an asked −1.0), nothing is limited, so
    // the linear gain is exact and no pass runs.
    if (ride.samplePeak * std::pow (10.0, gainDb / 20.0) * vr::dsp::TruePeakLimiter::interpolatorBound() <= ceiling)
        return { gainDb, {}, false };

    // The limiter takes a little loudness where it holds peaks, the more the higher the gain: the
    // gain is searched along the secant through the last two passes (the first step assumes the
    // loudness follows the gain one for one, as it does where nothing is limited).
    auto previous = std::pair { 0.0, *ride.integratedLufs };

    for (int pass = 0; pass < maxPasses; ++pass)
    {
        // Each pass gets a new delivery, so each trial's limiter starts unused.
        LoudnessDelivery trial (gainDb, ceilingDbtp);
        const auto delivered = measureDelivered (cache, ride, trial, passProgress (pass));

        if (! delivered.integratedLufs)
            return { std::nullopt, delivered.error, delivered.interrupted };

        const auto missing = targetLufs - *delivered.integratedLufs;

        if (std::abs (missing) <= toleranceLu)
            return { gainDb, {}, false };

        // The gain is already at the cap and the result is still too quiet, so no higher gain may
        // be tried.
        if (gainDb >= linearGainDb + maxLimiterShareDb && missing > 0.0)
            break;

        const auto slope = (*delivered.integratedLufs - previous.second) / (gainDb - previous.first);
        previous = { gainDb, *delivered.integratedLufs };
        // Example: a ride at −24 with a target of −16. Pass 0 at +8 dB delivers −16.4, so the
        // slope is 7.6 / 8 = 0.95. The next gain is 8 + 0.4 / 0.95 ≈ 8.42 dB, which is under the
        // 14 dB cap.
        gainDb = std::min (gainDb + missing / std::clamp (std::isfinite (slope) ? slope : 1.0, 0.2, 1.0),
                           linearGainDb + maxLimiterShareDb);
    }

    // Reached when four passes miss the tolerance, or when the gain hit the cap while the result
    // was still too quiet.
    return { std::nullopt,
             "cannot reach " + juce::String (targetLufs, 1) + " LUFS under " + juce::String (ceilingDbtp, 1)
                 + " dBTP without limiting it by more than " + juce::String (maxLimiterShareDb, 0)
                 + " dB of loudness; a lower --loudness or a higher --true-peak will do",
             false };
}


LoudnessDelivery::LoudnessDelivery (double gain, double ceiling) : gainDb (gain), ceilingDbtp (ceiling)
{
}

FileRenderer::OutputStage LoudnessDelivery::stageFor (double rate, int numChannels)
{
    sampleRate = rate;
    // The limiter works ceilingMarginDb under the asked ceiling, so −1.0 dBTP becomes −1.1.
    limiter.prepare (rate, static_cast<std::size_t> (numChannels), ceilingDbtp - ceilingMarginDb);
    const auto gainLinear = static_cast<float> (std::pow (10.0, gainDb / 20.0));

    // Captures this, which is why the delivery must outlive the render. Each channel is scaled in
    // place and then limited in place.
    return { [this, gainLinear] (float* const* channels, int channelCount, int numSamples)
             {
                 for (int ch = 0; ch < channelCount; ++ch)
                     juce::FloatVectorOperations::multiply (channels[ch], gainLinear, numSamples);

                 limiter.process ({ channels, static_cast<std::size_t> (channelCount) }, static_cast<std::size_t> (numSamples));
             },
             static_cast<int> (limiter.getLatencySamples()) };
}

double LoudnessDelivery::limitedSeconds() const noexcept
{
    // sampleRate starts at 48000, so this never divides by zero before a stage has been made.
    return static_cast<double> (limiter.getLimitedSamples()) / sampleRate;
}

} // namespace vr::render
