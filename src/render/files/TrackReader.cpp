// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TrackReader.h"

#include "AudioInputFile.h"
#include "FfmpegAudioFormat.h"
#include "FfmpegAudioReader.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace vr::render
{

// The formats are registered afresh for each open. A rate of zero or less keeps the file's own
// rate, and a voice track must be mono or stereo.
TrackReader::Opened TrackReader::open (const juce::File& file, double rate, bool isVoice)
{
    juce::AudioFormatManager formats;
    FfmpegAudioFormat::registerAll (formats);
    auto opened = AudioInputFile::open (formats, file, isVoice ? AudioInputFile::Channels::monoOrStereo : AudioInputFile::Channels::any, true);

    if (! opened.ok())
        return { nullptr, opened.problem == AudioInputFile::Problem::unreadable ? FfmpegAudioReader::explainUnreadable (file, opened.message)
                                                                                : opened.message };

    const auto ownRate = opened.reader->sampleRate;
    std::unique_ptr<TrackReader> track (new TrackReader (std::move (opened.reader), rate > 0.0 ? rate : ownRate));

    // A null converter while the two rates differ means that setting up the resampler failed.
    if (track->converter == nullptr && rate > 0.0 && ! juce::exactlyEqual (ownRate, rate))
        return { nullptr, file.getFileName() + ": its rate (" + juce::String (track->reader->sampleRate) + " Hz) could not be converted" };

    return { std::move (track), {} };
}

// At most two channels are read. The length is the source length at the new rate, rounded up: 1000
// samples going from 44100 to 48000 Hz give ceil(1088.4) = 1089.
TrackReader::TrackReader (std::unique_ptr<juce::AudioFormatReader> r, double rate)
    : reader (std::move (r)),
      channels (static_cast<int> (std::min (reader->numChannels, 2u))),
      length (static_cast<juce::int64> (std::ceil (static_cast<double> (reader->lengthInSamples) * rate / reader->sampleRate))),
      source (channels, blockSize),
      converted (channels, 2 * blockSize)
{
    // When the rates are equal there is no converter, and readNext reads straight from the file.
    if (juce::exactlyEqual (reader->sampleRate, rate))
        return;

    AVChannelLayout layout;
    av_channel_layout_default (&layout, channels);

    if (swr_alloc_set_opts2 (&converter, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int> (rate), &layout, AV_SAMPLE_FMT_FLTP,
                             static_cast<int> (reader->sampleRate), 0, nullptr)
            < 0
        || swr_init (converter) < 0)
        swr_free (&converter);

    // The converter gives at most the input's length at the new rate, plus what it holds back.
    const auto ratio = rate / reader->sampleRate;
    // For example, 24000 to 48000 Hz gives a ratio of 2, so there is room for twice a block plus
    // 64 samples, on top of two blocks of leftovers.
    converted.setSize (channels, static_cast<int> (std::ceil ((blockSize + 64) * ratio)) + 2 * blockSize);
}

TrackReader::~TrackReader()
{
    swr_free (&converter);
}

bool TrackReader::readNext (float* const* destination, int n)
{
    if (converter == nullptr)
    {
        juce::AudioBuffer<float> into (destination, channels, n);
        // Past the end of the file the reader fills with zeros, and position keeps advancing by n
        // either way.
        const auto ok = reader->read (&into, 0, n, position, true, true);
        position += n;
        return ok;
    }

    // Blocks are converted until n samples are ready or the converter has been drained.
    while (convertedCount < n && ! flushed)
        if (! convertMore())
            return false;

    // Once the converter is drained fewer than n samples may be left; the rest of the destination
    // is filled with zeros.
    const auto taken = std::min (n, convertedCount);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* c = converted.getWritePointer (ch);
        std::copy_n (c, taken, destination[ch]);
        std::fill (destination[ch] + taken, destination[ch] + n, 0.0f);
        // What is left over is moved to the front of the buffer, ready for the next call.
        std::copy (c + taken, c + convertedCount, c);
    }

    convertedCount -= taken;
    return true;
}

// One block of the source through the converter, or, past its end, what the converter still holds.
bool TrackReader::convertMore()
{
    // Past the end of the source, count is zero or negative, and this switches to draining the
    // converter.
    const auto count = static_cast<int> (std::min<juce::int64> (blockSize, reader->lengthInSamples - position));
    // For mono both pointers point at channel 0; the resampler reads only as many planes as its
    // layout has channels.
    const float* inputs[2] { source.getReadPointer (0), source.getReadPointer (channels - 1) };

    if (count > 0 && ! reader->read (&source, 0, count, position, true, true))
        return false;

    position += std::max (count, 0);
    // New output is appended after the samples already held, limited to the room that is left in
    // the buffer.
    float* outputs[2] { converted.getWritePointer (0) + convertedCount, converted.getWritePointer (channels - 1) + convertedCount };
    const auto room = converted.getNumSamples() - convertedCount;
    // Null input tells the resampler to flush the samples it is still holding back.
    const auto made = count > 0 ? swr_convert (converter, reinterpret_cast<std::uint8_t**> (outputs), room,
                                               reinterpret_cast<const std::uint8_t**> (inputs), count)
                                : swr_convert (converter, reinterpret_cast<std::uint8_t**> (outputs), room, nullptr, 0);

    if (made < 0)
        return false;

    // After the first flush call, readNext stops asking for more.
    flushed = count <= 0;
    convertedCount += made;
    return true;
}

} // namespace vr::render
