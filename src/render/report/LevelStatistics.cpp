// SPDX-License-Identifier: AGPL-3.0-or-later
#include "LevelStatistics.h"

#include "BlockWorker.h"
#include "FfmpegAudioFormat.h"
#include "KWeightingFilter.h"
#include "LevelHistogram.h"
#include "LoudnessMeter.h"
#include "ScopedFlushToZero.h"

#include <algorithm>
#include <cmath>

namespace vr::render
{

namespace
{
// K-weighted mean square of successive windows of one file, averaged over its channels. The
// file's loudness (libebur128, most of the cost) is measured on a thread of its own, so that the
// two files' meters and the windows' reading share the cores.
struct WindowMeter
{
    vr::dsp::KWeightingFilter filter;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<LoudnessMeter> loudness;
    std::unique_ptr<BlockWorker> metering;
    juce::AudioBuffer<float> buffer;
    double peak = 0.0;
    int window = 1; // samples at the file's own rate: an MP3 or Opus output may have another

    bool open (juce::AudioFormatManager& formats, const juce::File& file)
    {
        reader.reset (formats.createReaderFor (file));

        if (reader == nullptr)
            return false;

        window = std::max (1, static_cast<int> (LevelStatistics::windowSeconds * reader->sampleRate));
        const auto windowLength = window;

        filter.prepare (reader->sampleRate, static_cast<std::size_t> (windowLength), reader->numChannels);
        buffer.setSize (static_cast<int> (reader->numChannels), windowLength);
        loudness = std::make_unique<LoudnessMeter> (static_cast<int> (reader->numChannels), reader->sampleRate);
        metering = std::make_unique<BlockWorker> (static_cast<int> (reader->numChannels), windowLength,
                                                  [this] (const float* const* channels, int, int n) {
                                                      loudness->add (channels, n);
                                                      return true;
                                                  });
        return loudness->isValid();
    }

    void measureLoudness (int n)
    {
        [[maybe_unused]] const auto pushed = metering->push (buffer.getArrayOfReadPointers(), n);
    }

    // The samples after the last window both files have count for loudness only; a file at another
    // rate may have more than a window of them.
    void measureTail (juce::int64 start)
    {
        for (auto p = start; p < reader->lengthInSamples;)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (window, reader->lengthInSamples - p));
            reader->read (&buffer, 0, n, p, true, true);
            measureLoudness (n);
            p += n;
        }
    }

    void addLoudnessTo (LevelFigures& figures)
    {
        [[maybe_unused]] const auto measured = metering->finish();
        figures.integratedLufs = loudness->integratedLufs();
        figures.loudnessRangeLu = loudness->loudnessRangeLu();
        figures.truePeakDbtp = loudness->truePeakDbtp();
    }

    double windowLevelDb (juce::int64 start, int length)
    {
        reader->read (&buffer, 0, length, start, true, true);
        measureLoudness (length);
        double sum = 0.0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < length; ++i)
                peak = std::max (peak, static_cast<double> (std::abs (samples[i])));

            filter.process (static_cast<std::size_t> (ch), { samples, static_cast<std::size_t> (length) });

            for (int i = 0; i < length; ++i)
                sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);
        }

        const auto meanSquare = sum / (static_cast<double> (length) * buffer.getNumChannels());
        return meanSquare > 1.0e-12 ? 10.0 * std::log10 (meanSquare) : -120.0;
    }
};

LevelFigures figuresOf (const LevelHistogram& levels, double peak, double activeSeconds)
{
    LevelFigures figures;
    figures.p10Db = levels.percentile (0.1);
    figures.p50Db = levels.percentile (0.5);
    figures.p90Db = levels.percentile (0.9);
    figures.peakDb = peak > 1.0e-6 ? 20.0 * std::log10 (peak) : -120.0;
    figures.activeSeconds = activeSeconds;
    return figures;
}
} // namespace

std::optional<LevelStatistics::Comparison> LevelStatistics::compare (const juce::File& input, const juce::File& output, double gateDb,
                                                                     const std::function<void (double)>& progress)
{
    // Around the reading and measuring of both files: the windows' filter fades into the denormal
    // range in every pause of digital silence, where each sample would take a hundred times as long.
    const vr::dsp::ScopedFlushToZero flushToZero;
    juce::AudioFormatManager formats;
    FfmpegAudioFormat::registerAll (formats);

    WindowMeter in, out;

    if (! in.open (formats, input) || ! out.open (formats, output))
        return std::nullopt;

    // Window k of each file covers the same stretch of time, at each file's own rate.
    const auto windows = std::min (in.reader->lengthInSamples / in.window, out.reader->lengthInSamples / out.window);
    LevelHistogram before, after;
    std::vector<bool> active (static_cast<std::size_t> (std::max<juce::int64> (0, windows)), false);

    for (juce::int64 k = 0; k < windows; ++k)
    {
        const auto inputDb = in.windowLevelDb (k * in.window, in.window);
        const auto outputDb = out.windowLevelDb (k * out.window, out.window);

        if (inputDb > gateDb)
        {
            before.add (inputDb);
            after.add (outputDb);
            active[static_cast<std::size_t> (k)] = true;
        }

        if (constexpr juce::int64 everyTenSeconds = 25; progress && k % everyTenSeconds == 0)
            progress (static_cast<double> (k) / static_cast<double> (windows));
    }

    for (auto* meter : { &in, &out })
        meter->measureTail (windows * meter->window);

    if (progress)
        progress (1.0);

    const auto activeSeconds = static_cast<double> (before.size()) * windowSeconds;
    Comparison comparison { figuresOf (before, in.peak, activeSeconds), figuresOf (after, out.peak, activeSeconds), std::move (active) };
    in.addLoudnessTo (comparison.before);
    out.addLoudnessTo (comparison.after);
    return comparison;
}

} // namespace vr::render
