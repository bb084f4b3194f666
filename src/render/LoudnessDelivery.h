#pragma once

#include "FileRenderer.h"
#include "TruePeakLimiter.h"

#include <optional>

class TolvaneProcessor;

namespace vr::render
{

class RideCache;

// The delivery stage of a render: one gain that brings the ridden result to an integrated loudness
// target, then a true-peak limiter that holds it under a ceiling. The gain is found by measuring
// before anything is written: the file is ridden once into a cache and measured; when the limiter
// would have peaks to hold (which lowers the loudness a little), the delivered result is measured
// again from the cache until it is within 0.05 LU. The render then reads the same cache, so the
// ride is the one a render without delivery gives, sample for sample, and is ridden only once.
class LoudnessDelivery
{
public:
    // One ride of a file, and what a render of it would write.
    struct Ride
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        int latency = 0;        // the processor's
        juce::int64 length = 0; // the input's
        std::optional<double> integratedLufs;
        double samplePeak = 0.0;
        juce::String error;
        bool interrupted = false;
    };

    struct Fit
    {
        std::optional<double> gainDb; // empty: nothing to measure (silence), or the pass failed
        juce::String error;
        bool interrupted = false;
    };

    // Rides input through processor once, keeping all it gives, and as long as a delivered render
    // needs, in cache; the cache is then ready to read from the start.
    [[nodiscard]] static Ride ride (TolvaneProcessor& processor, const juce::File& input, const juce::File& sidechain,
                                    RideCache& cache, const FileRenderer::Progress& progress);

    // The gain for targetLufs, measured on the ride kept in cache. progress gets 0 to 1 over the
    // whole search; the cache is left ready to read from the start.
    [[nodiscard]] static Fit fit (RideCache& cache, const Ride& ride, double targetLufs, double ceilingDbtp,
                                  const FileRenderer::Progress& progress);

    LoudnessDelivery (double gainDb, double ceilingDbtp);

    // The stage for a render; the delivery must outlive that render.
    [[nodiscard]] FileRenderer::OutputStage stageFor (double sampleRate, int numChannels);

    [[nodiscard]] double getGainDb() const noexcept { return gainDb; }
    [[nodiscard]] double getCeilingDbtp() const noexcept { return ceilingDbtp; }
    [[nodiscard]] double limitedSeconds() const noexcept;
    [[nodiscard]] double deepestReductionDb() const noexcept { return limiter.getDeepestReductionDb(); }

    static constexpr double toleranceLu = 0.05;
    // The most loudness the limiter may take away for the target: beyond it the peaks would be
    // squashed audibly, so the render refuses instead.
    static constexpr double maxLimiterShareDb = 6.0;
    // Kept between the limiter's own ceiling and the one asked for, for the difference between its
    // 4x interpolation and a meter's.
    static constexpr double ceilingMarginDb = 0.1;

private:
    double gainDb;
    double ceilingDbtp;
    double sampleRate = 48000.0;
    vr::dsp::TruePeakLimiter limiter;
};

} // namespace vr::render
