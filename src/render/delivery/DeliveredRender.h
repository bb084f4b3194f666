// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "DeliveryMeasure.h"
#include "FileRenderer.h"
#include "LoudnessDelivery.h"

#include <optional>

class TolvaneProcessor;

namespace vr::render
{

class GainSearch;
class PublishedCheck;
class RideCache;
class TrialEncode;

// A render delivered to a loudness target. The file is ridden once, into a cache beside the output,
// and measured; the gain is then searched on the cache, and the render writes the cache through the
// delivery stage, so the ride is the one a render without delivery gives, sample for sample. Where
// the limiter has peaks to hold, the first gain is measured in a pass that writes nothing, and each
// next gain of the search is measured by the render that writes it, kept only when it meets the
// target (within 0.05 LU) and else thrown away for the next step.
class DeliveredRender
{
public:
    struct Result
    {
        bool ok = false;
        bool interrupted = false;
        juce::String message;
        bool missedAsPublished = false;
    };

    // renderer is opened on output; processor is the one it renders with. With a published check
    // (set on the renderer too), a file it refuses is encoded again to its next aim.
    DeliveredRender (FileRenderer& renderer, TolvaneProcessor& processor, double targetLufs, double ceilingDbtp,
                     PublishedCheck* published = nullptr, DeliveryMeasure measure = DeliveryMeasure::loudness);

    // progress gets 0 to 1 over the ride, the search and the render.
    [[nodiscard]] Result run (const juce::File& input, const juce::File& sidechain, const juce::File& output,
                              const FileRenderer::Progress& progress);

    // Before run(): the kept render's limiter time is counted per window of this length too.
    void countLimitingPerWindow (double seconds) noexcept { limiterWindowSeconds = seconds; }

    // The stage of the render that was kept; empty before.
    [[nodiscard]] const LoudnessDelivery* getDelivery() const noexcept { return delivery ? &*delivery : nullptr; }

private:
    struct Ride
    {
        int latency = 0;             // the processor's
        juce::int64 length = 0;      // the input's
        std::optional<double> level; // LUFS or dB RMS, as the delivery measures
        double samplePeak = 0.0;
    };

    struct Measured
    {
        std::optional<double> level; // LUFS or dB RMS, as the delivery measures
        FileRenderer::Result render;
    };

    [[nodiscard]] juce::String askedTarget() const;  // "-16.0 LUFS"
    [[nodiscard]] juce::String askedCeiling() const; // "-1.0 dBTP"

    // The gain searched on the kept ride and the render written, to the present target and ceiling.
    [[nodiscard]] Result deliverFromCache (RideCache& cache, const juce::File& input, const juce::File& sidechain, const juce::File& output,
                                           const FileRenderer::Progress& progress);
    [[nodiscard]] Measured rideIntoCache (const juce::File& input, const juce::File& sidechain, RideCache& cache,
                                          const FileRenderer::Progress& progress);
    // The delivery at its first gain passed once through a trial of the encoder, which moves the aim.
    [[nodiscard]] Measured tryTheEncoder (RideCache& cache, const FileRenderer::Progress& progress);
    // What a gain delivers, written nowhere; a trial given is handed every delivered block.
    [[nodiscard]] Measured measureDelivered (RideCache& cache, double gainDb, const FileRenderer::Progress& progress,
                                             TrialEncode* trial = nullptr);
    // Without a search the render is kept whatever it measures.
    [[nodiscard]] Measured renderDelivered (RideCache& cache, double gainDb, const GainSearch* keepOnlyWhenMet,
                                            const FileRenderer::Progress& progress);

    FileRenderer& renderer;
    TolvaneProcessor& processor;
    // What the delivery aims at now (a lossy output's trial and misses move it), and what the user
    // asked for, which the messages name.
    double targetLufs;
    double ceilingDbtp;
    double askedLufs;
    double askedCeilingDbtp;
    PublishedCheck* published;
    double limiterWindowSeconds = 0.0;
    DeliveryMeasure measure;
    double sampleRate = 0.0;
    int numChannels = 0;
    Ride ride;
    std::optional<LoudnessDelivery> delivery;
};

} // namespace vr::render
