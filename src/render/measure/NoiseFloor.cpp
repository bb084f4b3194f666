// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoiseFloor.h"

#include "DeliveryMeasure.h"
#include "FfmpegAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vr::render
{

std::optional<double> NoiseFloor::measureDb (const juce::File& file)
{
    juce::AudioFormatManager formats;
    FfmpegAudioFormat::registerAll (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return std::nullopt;

    // One step is 100 ms, e.g. 4800 samples at 48 kHz, and never less than one sample.
    const auto step = std::max (1, juce::roundToInt (reader->sampleRate * stepSeconds));
    // 0.5 s / 0.1 s gives 5 steps per window.
    const auto stepsPerWindow = juce::roundToInt (windowSeconds / stepSeconds);
    const auto channels = static_cast<int> (reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, step);
    std::vector<double> window; // the energies of the last steps, one per step
    std::optional<double> quietest;

    // Only whole steps are read, so a tail shorter than one step is never measured.
    for (juce::int64 p = 0; p + step <= reader->lengthInSamples; p += step)
    {
        if (! reader->read (&buffer, 0, step, p, true, true))
            return std::nullopt;

        auto energy = 0.0;

        for (int ch = 0; ch < channels; ++ch)
            energy += energyOf ({ buffer.getReadPointer (ch), static_cast<std::size_t> (step) });

        window.push_back (energy);

        // Dropping the oldest step makes the windows overlap, each starting one step after the
        // last.
        if (static_cast<int> (window.size()) > stepsPerWindow)
            window.erase (window.begin());

        if (static_cast<int> (window.size()) == stepsPerWindow)
        {
            // Divides by every sample of every channel in the window, e.g. 4800 × 5 × 2 = 48000
            // for stereo at 48 kHz.
            const auto meanSquare = std::accumulate (window.begin(), window.end(), 0.0) / (static_cast<double> (step) * stepsPerWindow * channels);
            const auto db = meanSquare > 0.0 ? std::max (-120.0, 10.0 * std::log10 (meanSquare)) : -120.0;
            quietest = std::min (quietest.value_or (db), db);
        }
    }

    // Empty when the file holds fewer whole steps than a window needs.
    return quietest;
}

} // namespace vr::render
