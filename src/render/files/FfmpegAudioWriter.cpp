// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FfmpegAudioWriter.h"

#include "FfmpegStreamIo.h"
#include "RecordingMetadata.h"

// The FFmpeg headers declare C functions, so they keep C linkage here; in this program those names
// resolve to the forwarders in FfmpegLibraries.cpp, which are also defined with C linkage.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vr::render
{

namespace
{
// The FFmpeg encoder name and output muxer name for one Codec; "ipod" is FFmpeg's muxer for the
// M4A form of MP4.
struct CodecChoice
{
    const char* encoder;
    const char* container;
};

// Maps each of the three enumerators to its pair; the empty pair after the switch only covers a
// value outside the enum.
CodecChoice choiceFor (FfmpegAudioWriter::Codec codec)
{
    switch (codec)
    {
        case FfmpegAudioWriter::Codec::mp3: return { "libmp3lame", "mp3" };
        case FfmpegAudioWriter::Codec::aac: return { "aac", "ipod" };
        case FfmpegAudioWriter::Codec::opus: return { "libopus", "opus" };
    }

    return { "", "" };
}

// The write callback for the custom AVIOContext: a full write reports size, and a failed one
// reports AVERROR(EIO), which finish() later sees through io->error.
int writeToStream (void* opaque, std::uint8_t* buffer, int size)
{
    return static_cast<juce::OutputStream*> (opaque)->write (buffer, static_cast<std::size_t> (size)) ? size : AVERROR (EIO);
}

// The muxers go back to write what they learn at the end: MP3's gapless header, M4A's index.
std::int64_t seekInStream (void* opaque, std::int64_t offset, int whence)
{
    // opaque is the juce::OutputStream that open() handed to FfmpegStreamIo::open.
    auto& stream = *static_cast<juce::OutputStream*> (opaque);

    // AVSEEK_FORCE only asks for the seek even when it is costly, so it is masked off before
    // choosing the case.
    switch (whence & ~AVSEEK_FORCE)
    {
        // AVSEEK_SIZE asks for the total size; -1 tells the muxer that it is unknown.
        case AVSEEK_SIZE: return -1;
        case SEEK_SET: break;
        // The offset is relative to the current position: at 1000 with an offset of -200, this
        // seeks to 800.
        case SEEK_CUR: offset += stream.getPosition(); break;
        // SEEK_END and anything else is refused, since the stream's size is not known here.
        default: return -1;
    }

    // A negative target, or a setPosition the stream refuses, returns -1 as a failed seek.
    return offset >= 0 && stream.setPosition (offset) ? offset : -1;
}

// The rate wanted where the encoder takes it, else the nearest it does (LAME stops at 48 kHz, AAC
// at 96 kHz).
int nearestRateOf (const AVCodec& codec, int wanted)
{
    // With no list, the encoder is taken to accept any rate.
    if (codec.supported_samplerates == nullptr)
        return wanted;

    // Starting from the first entry guarantees a candidate even when no rate is close.
    auto nearest = codec.supported_samplerates[0];

    // The list ends with 0, and the strict < keeps the earlier of two equally near rates. For
    // example, 96000 against a list that tops out at 48000 gives 48000.
    for (const auto* rate = codec.supported_samplerates; *rate != 0; ++rate)
        if (std::abs (*rate - wanted) < std::abs (nearest - wanted))
            nearest = *rate;

    return nearest;
}

// Planar float where the encoder takes it, else what it lists first.
AVSampleFormat sampleFormatFor (const AVCodec& codec)
{
    // With no list, planar float is assumed, which is what the converter's input already is.
    if (codec.sample_fmts == nullptr)
        return AV_SAMPLE_FMT_FLTP;

    // The list ends with AV_SAMPLE_FMT_NONE, and whichever of FLTP or FLT comes first in the list
    // is chosen.
    for (const auto* f = codec.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)
            return *f;

    // No float format is listed, so the first listed format is used, and swr converts the float
    // input to it.
    return codec.sample_fmts[0];
}
} // namespace

int FfmpegAudioWriter::encodedRate (Codec codec, double inputRate) noexcept
{
    // Codec rates are whole numbers, so for example 44100.4 becomes 44100.
    const auto rate = juce::roundToInt (inputRate);

    switch (codec)
    {
        // Opus is always encoded at 48000, whatever the input rate.
        case Codec::opus: return 48000;
        // AAC is given the input rate as it is; open() still moves it to the nearest rate the
        // encoder lists.
        case Codec::aac: return rate;
        case Codec::mp3:
            // MPEG audio stops at 48 kHz: the rates above go to the one of their family.
            if (rate <= 48000)
                return rate;

            // An input above 48 kHz goes to the rate of its family: 88200 and 176400 give 44100,
            // while 96000, 192000 or any rate that is not a multiple of 44100 gives 48000.
            return rate % 44100 == 0 ? 44100 : 48000;
    }

    return rate;
}

// Owns every FFmpeg object for one output file. open() builds them in order, add() is called any
// number of times, finish() ends the file once, and close() frees everything.
struct FfmpegAudioWriter::Encoder
{
    Encoder() = default;
    // The destructor frees whatever open() managed to make, even when open() failed partway.
    ~Encoder() { close(); }

    // Copying is deleted because a copy would hold the same raw FFmpeg pointers and free them a
    // second time.
    Encoder (const Encoder&) = delete;
    Encoder& operator= (const Encoder&) = delete;

    [[nodiscard]] bool open (juce::OutputStream& stream, const Settings& settings, double inputRate, int encodeRate, int channels,
                             juce::StringArray& leftOut);
    void close();

    // Converts and queues the samples, and encodes every whole frame queued.
    [[nodiscard]] bool add (const float* const* channels, int numSamples);
    // Encodes what is left, empties the encoder and writes the trailer.
    [[nodiscard]] bool finish();

private:
    // Sends queued samples to the encoder in frames of frameSize.
    [[nodiscard]] bool encodeQueued (bool includingPartialFrame);
    // Hands one frame to the encoder (null asks it to drain) and writes every packet it gives
    // back.
    [[nodiscard]] bool send (const AVFrame* toEncode);

    // The custom I/O context writing into the juce stream; format->pb points at it.
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Belongs to format, which frees it with the context.
    AVStream* stream = nullptr;
    // Converts planar float at the input rate into the encoder's format and rate.
    SwrContext* converter = nullptr;
    // Holds converted samples until a whole frame can be sent; it is grown in add().
    AVAudioFifo* queue = nullptr;
    // Both are reused for every frame and packet.
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    RecordingMetadata metadata;
    // The timestamp of the next frame, in samples at the encoder's rate (the time base is
    // 1/sample_rate).
    std::int64_t nextPts = 0;
    // The number of samples per frame sent to the encoder.
    int frameSize = 0;
    // finish() refuses when this is false, since a trailer needs a written header.
    bool headerWritten = false;
};

// Every failure returns false and leaves whatever was already made to close(), which the
// destructor runs.
bool FfmpegAudioWriter::Encoder::open (juce::OutputStream& out, const Settings& settings, double inputRate, int encodeRate,
                                       int channels, juce::StringArray& leftOut)
{
    const auto kind = settings.codec;
    // This sets FFmpeg's logging level for the whole process, not only for this encoder.
    av_log_set_level (AV_LOG_QUIET);
    const auto choice = choiceFor (kind);
    const auto* found = avcodec_find_encoder_by_name (choice.encoder);

    if (found == nullptr || avformat_alloc_output_context2 (&format, nullptr, choice.container, nullptr) < 0)
        return false;

    // The context gets the write callback and seek callback but no read callback.
    io = FfmpegStreamIo::open (&out, true, nullptr, writeToStream, seekInStream);

    if (io == nullptr)
        return false;

    // Marking the context seekable lets the MP3 and M4A muxers go back and rewrite their headers
    // and indexes in the trailer.
    io->seekable = AVIO_SEEKABLE_NORMAL;
    format->pb = io;
    // The custom I/O flag tells libavformat that pb belongs to the caller, so close() releases it
    // through FfmpegStreamIo::close.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    if ((codec = avcodec_alloc_context3 (found)) == nullptr)
        return false;

    // The default layout for the channel count, for example stereo for 2.
    av_channel_layout_default (&codec->ch_layout, channels);
    codec->sample_rate = nearestRateOf (*found, encodeRate);
    codec->sample_fmt = sampleFormatFor (*found);
    // libopus takes at most 256 kbit/s a channel.
    const auto kbps = kind == Codec::opus ? std::min (settings.bitrateKbps, 256 * channels) : settings.bitrateKbps;
    // For example, a 320 kbit/s Opus request is capped at 256 for mono but stays 320 for stereo
    // (where the cap is 512).
    codec->bit_rate = static_cast<std::int64_t> (kbps) * 1000;

    // LAME's V levels: a quality instead of a bit rate, as LAME's -V takes it.
    if (kind == Codec::mp3 && settings.vbrLevel)
    {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        // FF_QP2LAMBDA scales the V level into the encoder's quality units, so V2 becomes 2 *
        // FF_QP2LAMBDA; a bit rate of 0 leaves no target rate.
        codec->global_quality = FF_QP2LAMBDA * *settings.vbrLevel;
        codec->bit_rate = 0;
    }
    // One tick per sample, so pts values count samples.
    codec->time_base = { 1, codec->sample_rate };

    // This flag must be set before avcodec_open2, which is when the encoder decides whether to put
    // its setup into extradata for the container.
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // The encoder is opened before its parameters are copied so that codecpar receives what
    // opening sets, such as the frame size and extradata.
    if (avcodec_open2 (codec, found, nullptr) < 0 || (stream = avformat_new_stream (format, nullptr)) == nullptr
        || avcodec_parameters_from_context (stream->codecpar, codec) < 0)
        return false;

    // This is only a request: avformat_write_header may change the stream's time base, which is
    // why send() rescales every packet.
    stream->time_base = codec->time_base;
    AVChannelLayout inputLayout {};
    av_channel_layout_default (&inputLayout, channels);
    // The input is planar float at the input rate rounded to a whole number, which is how write()
    // delivers samples.
    const auto converterMade = swr_alloc_set_opts2 (&converter, &codec->ch_layout, codec->sample_fmt, codec->sample_rate, &inputLayout,
                                                    AV_SAMPLE_FMT_FLTP, juce::roundToInt (inputRate), 0, nullptr);
    av_channel_layout_uninit (&inputLayout);

    if (converterMade < 0 || swr_init (converter) < 0)
        return false;

    // An encoder that takes frames of any length still gets whole ones of a common size.
    frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    // Starts with room for two frames; add() grows it as needed.
    queue = av_audio_fifo_alloc (codec->sample_fmt, channels, frameSize * 2);
    frame = av_frame_alloc();
    packet = av_packet_alloc();

    if (queue == nullptr || frame == nullptr || packet == nullptr)
        return false;

    // Metadata is only read when a source is given. A source that cannot be read is skipped, but
    // one that reads and then cannot be added fails the open.
    if (settings.metadataSource != juce::File() && metadata.readFrom (settings.metadataSource) && ! metadata.addTo (*format, leftOut))
        return false;

    // Players in cars still read only ID3v2.3: an MP3 whose tags came as 2.3 keeps them so.
    AVDictionary* muxing = nullptr;

    if (kind == Codec::mp3 && settings.metadataSource != juce::File() && RecordingMetadata::id3v2VersionOf (settings.metadataSource) == 3)
        av_dict_set (&muxing, "id3v2_version", "3", 0);

    // Muxer options the muxer does not use stay in the dictionary, which is freed either way.
    const auto written = avformat_write_header (format, &muxing);
    av_dict_free (&muxing);

    if (written < 0)
        return false;

    // Set as soon as the header is out; the cover art goes in after it, and its result decides
    // open().
    headerWritten = true;
    return metadata.writeCoverTo (*format);
}

// Each pointer is freed and reset to null in turn, and format is freed before io because
// format->pb refers to it.
void FfmpegAudioWriter::Encoder::close()
{
    av_packet_free (&packet);
    av_frame_free (&frame);

    // The FIFO and the format context are checked for null here, because their free functions take
    // the pointer itself rather than its address.
    if (queue != nullptr)
        av_audio_fifo_free (queue);

    queue = nullptr;
    swr_free (&converter);
    avcodec_free_context (&codec);

    if (format != nullptr)
        avformat_free_context (format);

    format = nullptr;

    FfmpegStreamIo::close (io);
}

bool FfmpegAudioWriter::Encoder::add (const float* const* channels, int numSamples)
{
    // An upper bound on the output for numSamples of input plus whatever the resampler is still
    // holding.
    const auto room = swr_get_out_samples (converter, numSamples);

    // The FIFO is grown first so the write below always fits.
    if (room < 0 || av_audio_fifo_realloc (queue, av_audio_fifo_size (queue) + room) < 0)
        return false;

    std::array<std::uint8_t*, AV_NUM_DATA_POINTERS> converted {};

    // One scratch plane per encoder channel, each with room for the bound computed above.
    if (av_samples_alloc (converted.data(), nullptr, codec->ch_layout.nb_channels, room, codec->sample_fmt, 0) < 0)
        return false;

    // The converter reads one planar input pointer per channel from this array.
    std::array<const std::uint8_t*, 2> input {};

    for (int ch = 0; ch < codec->ch_layout.nb_channels && ch < 2; ++ch)
        input[static_cast<std::size_t> (ch)] = reinterpret_cast<const std::uint8_t*> (channels[ch]);

    // count may be less than room, because the resampler keeps a few samples back as filter delay.
    const auto count = swr_convert (converter, converted.data(), room, input.data(), numSamples);
    const auto queued = count >= 0 && av_audio_fifo_write (queue, reinterpret_cast<void**> (converted.data()), count) == count;
    // av_samples_alloc makes a single block owned by converted[0], so freeing that one pointer
    // releases every plane.
    av_freep (&converted[0]);
    return queued && encodeQueued (false);
}

// With false, only whole frames are sent; with true, the remainder is sent too. For example, with
// a frame size of 1152 and 2500 samples queued, false sends two frames and leaves 196, while true
// also sends a last frame of 196.
bool FfmpegAudioWriter::Encoder::encodeQueued (bool includingPartialFrame)
{
    while (av_audio_fifo_size (queue) >= (includingPartialFrame ? 1 : frameSize))
    {
        // Drops the previous buffer, which the encoder may still reference, so that
        // av_frame_get_buffer allocates a fresh one below.
        av_frame_unref (frame);
        frame->nb_samples = std::min (frameSize, av_audio_fifo_size (queue));
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;

        if (av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer (frame, 0) < 0
            || av_audio_fifo_read (queue, reinterpret_cast<void**> (frame->data), frame->nb_samples) != frame->nb_samples)
            return false;

        // Frames carry consecutive sample counts, so the timestamps have no gaps or overlaps.
        frame->pts = nextPts;
        nextPts += frame->nb_samples;

        if (! send (frame))
            return false;
    }

    return true;
}

bool FfmpegAudioWriter::Encoder::send (const AVFrame* toEncode)
{
    // A null frame starts the drain; after it, receive returns AVERROR_EOF once every packet is
    // out.
    if (avcodec_send_frame (codec, toEncode) < 0)
        return false;

    for (;;)
    {
        const auto received = avcodec_receive_packet (codec, packet);

        // EAGAIN means the encoder wants more input; EOF means a drain has finished. Neither is an
        // error.
        if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
            return true;

        if (received < 0)
            return false;

        // Converts the packet from the codec's time base to the stream's, which the header may
        // have changed.
        av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;

        // The write takes the packet's data and leaves the packet empty for the next receive.
        if (av_interleaved_write_frame (format, packet) < 0)
            return false;
    }
}

bool FfmpegAudioWriter::Encoder::finish()
{
    if (! headerWritten)
        return false;

    // What the resampler still holds (its filter's tail) goes in before the last frame.
    if (const auto tail = swr_get_out_samples (converter, 0); tail > 0)
    {
        std::array<std::uint8_t*, AV_NUM_DATA_POINTERS> converted {};

        if (av_samples_alloc (converted.data(), nullptr, codec->ch_layout.nb_channels, tail, codec->sample_fmt, 0) < 0)
            return false;

        // Null input with a count of 0 flushes the resampler's remaining samples.
        const auto count = swr_convert (converter, converted.data(), tail, nullptr, 0);
        const auto queued = count >= 0 && av_audio_fifo_write (queue, reinterpret_cast<void**> (converted.data()), count) == count;
        av_freep (&converted[0]);

        if (! queued)
            return false;
    }

    // The order is fixed: send the last partial frame, drain the encoder, write the trailer (which
    // seeks back), flush the I/O context, then check io->error, where any earlier failure of
    // writeToStream shows up.
    return encodeQueued (true) && send (nullptr) && av_write_trailer (format) == 0 && (avio_flush (io), io->error == 0);
}

// Declared as 32 bits per sample, with usesFloatingPointData set below, so the framework hands
// write() float samples.
FfmpegAudioWriter::FfmpegAudioWriter (juce::OutputStream* stream, double rate, int channelCount)
    : juce::AudioFormatWriter (stream, "Compressed audio (FFmpeg)", rate, static_cast<unsigned int> (channelCount), 32),
      encoder (std::make_unique<Encoder>())
{
    usesFloatingPointData = true;
}

std::unique_ptr<FfmpegAudioWriter> FfmpegAudioWriter::create (juce::OutputStream* stream, double rate, int channelCount,
                                                              const Settings& settings)
{
    // The writer is made with new because the constructor is private; from here on, the
    // AudioFormatWriter base owns the stream.
    std::unique_ptr<FfmpegAudioWriter> writer (new FfmpegAudioWriter (stream, rate, channelCount));
    // The unused list is filled when the caller gave no leftOut.
    juce::StringArray ignored;
    // For example, MP3 at an input rate of 96000 gives 48000 unless rateOverride names another
    // rate.
    const auto encodeRate = settings.rateOverride > 0 ? settings.rateOverride : encodedRate (settings.codec, rate);

    if (! writer->encoder->open (*stream, settings, rate, encodeRate, channelCount,
                                 settings.leftOut != nullptr ? *settings.leftOut : ignored))
    {
        // Marked finished so the destructor does not call flush() on an encoder that never wrote a
        // header; destroying the writer also frees the stream.
        writer->finished = true; // nothing to end
        return nullptr;
    }

    return writer;
}

FfmpegAudioWriter::~FfmpegAudioWriter()
{
    // A writer that was never flushed gets its file ended here.
    if (! finished)
        flush();

    // The encoder goes before the base destructor deletes the output stream, since its I/O context
    // writes to that stream.
    encoder.reset();
}

bool FfmpegAudioWriter::write (const int** samplesToWrite, int numSamples)
{
    // Nothing is written after flush() or after a failure.
    if (finished || failed)
        return false;

    // The framework passes float samples through these pointers when the writer takes float.
    failed = ! encoder->add (reinterpret_cast<const float* const*> (samplesToWrite), numSamples);
    return ! failed;
}

bool FfmpegAudioWriter::flush()
{
    // A second flush() changes nothing and repeats the first result.
    if (finished)
        return ! failed;

    // Set before finish() so that no path ends the file twice.
    finished = true;
    failed = failed || ! encoder->finish();
    // Pushes the stream's buffered bytes out after the trailer is written.
    output->flush();

    // The stream's own buffer reaches the disk here, or on a seek, and says nothing of a failure
    // but through its status.
    if (const auto* file = dynamic_cast<juce::FileOutputStream*> (output); file != nullptr && file->getStatus().failed())
        failed = true;

    return ! failed;
}

} // namespace vr::render
