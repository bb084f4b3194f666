// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VoiceLevel.h"

#include "AudioInputFile.h"
#include "FfmpegAudioFormat.h"
#include "GatedLoudnessMeter.h"
#include "LevelHistogram.h"
#include "ScopedFlushToZero.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vr::render
{

namespace
{
// BS.1770's absolute gate (-70 LUFS) would count a quiet copy's softest passages differently from
// a loud copy's, and so move its loudness by more than the gain between them: the loudness is
// measured with the loudest 100 ms at one level, whatever the recording's, and taken back.
std::optional<double> scaleFreeLoudness (const vr::dsp::GatedLoudnessMeter& meter, const std::vector<double>& stretches)
{
    constexpr double loudestAtLufs = -10.0;
    const auto loudest = stretches.empty() ? -120.0 : *std::max_element (stretches.begin(), stretches.end());

    if (loudest <= -120.0)
        return std::nullopt;

    const auto shiftDb = loudestAtLufs - loudest;
    const auto scale = std::pow (10.0, shiftDb / 10.0);
    const auto shifted = meter.integratedLufs ([scale] (std::size_t) { return scale; });
    return shifted ? std::optional (*shifted - shiftDb) : std::nullopt;
}
} // namespace

std::optional<VoiceLevel::Measured> VoiceLevel::measure (const juce::File& file, const std::atomic<bool>& stop)
{
    juce::AudioFormatManager formats;
    FfmpegAudioFormat::registerAll (formats);
    auto opened = AudioInputFile::open (formats, file, AudioInputFile::Channels::monoOrStereo, false);

    if (! opened.ok())
        return std::nullopt;

    const auto reader = std::move (opened.reader);

    // Pauses of digital silence fade the K-weighting into denormals.
    const vr::dsp::ScopedFlushToZero flushToZero;
    const auto channels = static_cast<int> (reader->numChannels);
    vr::dsp::GatedLoudnessMeter meter;
    meter.prepare (reader->sampleRate, static_cast<std::size_t> (channels));

    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (juce::int64 p = 0; p < reader->lengthInSamples; p += blockSize)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, reader->lengthInSamples - p));

        if (stop.load() || ! reader->read (&buffer, 0, n, p, true, true))
            return std::nullopt;

        const std::array<const float*, 2> pointers { buffer.getReadPointer (0), buffer.getReadPointer (channels - 1) };
        meter.add (std::span<const float* const> (pointers.data(), static_cast<std::size_t> (channels)), static_cast<std::size_t> (n));
    }

    Measured measured;
    measured.channels = channels;
    const auto stretches = meter.stretchLoudnessLufs();
    measured.loudnessLufs = scaleFreeLoudness (meter, stretches);

    if (! measured.loudnessLufs)
        return measured;

    LevelHistogram voiced;

    for (const auto lufs : stretches)
        if (lufs > *measured.loudnessLufs - voicedRangeLu)
            voiced.add (lufs);

    if (voiced.size() == 0)
        return measured;

    measured.movementDb = voiced.percentile (0.9) - voiced.percentile (0.1);
    measured.voicedSeconds = static_cast<double> (voiced.size() * meter.getSamplesPerStretch()) / reader->sampleRate;
    return measured;
}

} // namespace vr::render
