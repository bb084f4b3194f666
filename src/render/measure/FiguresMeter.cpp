// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FiguresMeter.h"

#include "BlockWorker.h"

#include <algorithm>

namespace vr::render
{

// The level meter covers every channel but not the true peak. Each channel gets its own
// single-channel true-peak meter, so two threads can feed them without touching one libebur128
// state.
FiguresMeter::FiguresMeter (int numChannels, double sampleRate, DeliveryMeasure what)
    : loudness (numChannels, sampleRate, LoudnessMeter::Scope::loudnessOnly), channels (numChannels), measure (what)
{
    for (int ch = 0; ch < numChannels; ++ch)
        truePeaks.push_back (std::make_unique<LoudnessMeter> (1, sampleRate, LoudnessMeter::Scope::truePeakOnly));
}

void FiguresMeter::add (const float* const* source, int numSamples)
{
    addLevel (source, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        addTruePeak (ch, source[ch], numSamples);
}

void FiguresMeter::addLevel (const float* const* source, int numSamples)
{
    if (measure == DeliveryMeasure::loudness)
        loudness.add (source, numSamples);
    else
        for (int ch = 0; ch < channels; ++ch)
            energy += energyOf ({ source[ch], static_cast<std::size_t> (numSamples) });

    // Counts samples across channels. For example, 48000 stereo frames add 96000, matching the
    // energy summed over both channels.
    counted += static_cast<double> (numSamples) * channels;
}

void FiguresMeter::addTruePeak (int channel, const float* samples, int numSamples)
{
    truePeaks[static_cast<std::size_t> (channel)]->add (&samples, numSamples);
}

FiguresMeter::Figures FiguresMeter::figures() const
{
    std::optional<double> truePeak;

    // The highest peak over the channels. A channel with no non-zero sample is skipped, so the
    // result is empty only when every channel was silent.
    for (const auto& meter : truePeaks)
        if (const auto peak = meter->truePeakDbtp())
            truePeak = std::max (truePeak.value_or (*peak), *peak);

    return { measure == DeliveryMeasure::loudness ? loudness.integratedLufs() : rmsDbOf (energy, counted), truePeak };
}

std::optional<FiguresMeter::Figures> FiguresMeter::measureAll (juce::AudioFormatReader& reader, DeliveryMeasure what,
                                                               const std::function<void (double)>& progress)
{
    constexpr int blockSize = 1 << 14;
    const auto numChannels = static_cast<int> (reader.numChannels);

    // What is delivered is mono or stereo, and the workers carry two channels.
    if (numChannels < 1 || numChannels > 2)
        return std::nullopt;

    FiguresMeter meter (numChannels, reader.sampleRate, what);
    // One buffer is reused for every block. push() copies it into the worker's slots, so the next
    // read may overwrite it at once.
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    // The level and the first channel's true peak on one worker, the other channels' on another.
    BlockWorker first (numChannels, blockSize, [&meter] (const float* const* samples, int, int n) {
        meter.addLevel (samples, n);
        meter.addTruePeak (0, samples[0], n);
        return true;
    });
    BlockWorker others (numChannels, blockSize, [&meter, numChannels] (const float* const* samples, int, int n) {
        for (int ch = 1; ch < numChannels; ++ch)
            meter.addTruePeak (ch, samples[ch], n);

        return true;
    });

    for (juce::int64 p = 0; p < reader.lengthInSamples;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, reader.lengthInSamples - p));

        if (! reader.read (&buffer, 0, n, p, true, true))
            return std::nullopt;

        // Neither worker's work ever fails, so push() here only waits for a free slot.
        [[maybe_unused]] const auto toFirst = first.push (buffer.getArrayOfReadPointers(), n);

        // For mono the second worker gets no blocks; its thread just waits until finish().
        if (numChannels > 1)
            [[maybe_unused]]
            const auto toOthers = others.push (buffer.getArrayOfReadPointers(), n);

        // For example, after the first block of a 48000-sample file the progress is 16384 / 48000,
        // about 0.34.
        if (progress)
            progress (static_cast<double> (p + n) / static_cast<double> (reader.lengthInSamples));

        p += n;
    }

    // Both threads are joined before figures() reads the meter, so no worker is still adding to
    // it.
    [[maybe_unused]] const auto firstDone = first.finish();
    [[maybe_unused]] const auto othersDone = others.finish();
    return meter.figures();
}

} // namespace vr::render
