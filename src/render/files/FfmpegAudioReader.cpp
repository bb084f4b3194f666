// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FfmpegAudioReader.h"

#include "AudioInputFile.h"
#include "CountedFiles.h"
#include "FfmpegStreamIo.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace vr::render
{

namespace
{
// The containers this reader opens. WAV, AIFF and FLAC stay with the framework's readers, whose
// checks (a header that promises more than the file holds) they keep.
bool isCompressedContainer (const char* name)
{
    for (const auto* known : { "mp3", "mov,mp4,m4a,3gp,3g2,mj2", "ogg", "matroska,webm", "aac" })
        if (std::strcmp (name, known) == 0)
            return true;

    return false;
}

int readFromStream (void* opaque, std::uint8_t* buffer, int size)
{
    const auto read = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
    return read > 0 ? read : AVERROR_EOF;
}

// The libraries' own notes (timestamps they could not update, a duration estimated, and the like)
// would land in the middle of the progress line; what matters reaches the user as a refusal. Set
// once, however many jobs open a file at the same moment.
void silenceTheLibraries()
{
    static const auto quiet = [] {
        av_log_set_level (AV_LOG_QUIET);
        return true;
    }();
    juce::ignoreUnused (quiet);
}

// An Ogg stream ends with a whole page flagged as the last of its stream. A copy that stopped
// half-way ends elsewhere, and its decoder would give the part before the cut as if it were all.
bool endsWithLastOggPage (juce::InputStream& stream)
{
    constexpr juce::int64 headerSize = 27, largestPage = headerSize + 255 + 255 * 255;
    const auto total = stream.getTotalLength();
    const auto from = std::max<juce::int64> (0, total - largestPage);

    if (total < headerSize || ! stream.setPosition (from))
        return false;

    juce::MemoryBlock tail;
    stream.readIntoMemoryBlock (tail, total - from);
    const auto* bytes = static_cast<const std::uint8_t*> (tail.getData());
    const auto size = static_cast<juce::int64> (tail.getSize());

    for (auto page = size - headerSize; page >= 0; --page)
    {
        if (std::memcmp (bytes + page, "OggS", 4) != 0)
            continue;

        const auto segments = static_cast<juce::int64> (bytes[page + 26]);

        if (page + headerSize + segments > size)
            continue;

        auto end = page + headerSize + segments;

        for (juce::int64 i = 0; i < segments; ++i)
            end += bytes[page + headerSize + i];

        if (end == size)
            return (bytes[page + 5] & 0x04) != 0;
    }

    return false;
}

std::int64_t seekInStream (void* opaque, std::int64_t offset, int whence)
{
    auto& stream = *static_cast<juce::InputStream*> (opaque);
    const auto total = stream.getTotalLength();

    switch (whence & ~AVSEEK_FORCE)
    {
        case AVSEEK_SIZE: return total;
        case SEEK_SET: break;
        case SEEK_CUR: offset += stream.getPosition(); break;
        case SEEK_END:
            if (total < 0)
                return -1;
            offset += total;
            break;
        default: return -1;
    }

    return offset >= 0 && stream.setPosition (offset) ? offset : -1;
}
} // namespace

struct FfmpegAudioReader::Decoder
{
    explicit Decoder (juce::InputStream& source) : stream (source) {}
    ~Decoder() { close(); }

    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    // FLAC too where acceptFlac, else only the compressed containers.
    [[nodiscard]] bool open();
    void close();

    // Appends the next decoded frame to out, one vector per channel: its length, 0 at the end,
    // -1 when the file is damaged.
    [[nodiscard]] int decodeInto (std::vector<std::vector<float>>& out);

    [[nodiscard]] int channels() const noexcept { return codec->ch_layout.nb_channels; }

    juce::InputStream& stream;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool endOfInput = false;
    std::int64_t readUpTo = 0; // where in the file the last packet read ends
    bool acceptFlac = false;
    std::vector<std::uint8_t*> targets;
};

bool FfmpegAudioReader::Decoder::open()
{
    silenceTheLibraries();

    if (! stream.setPosition (0))
        return false;

    io = FfmpegStreamIo::open (&stream, false, readFromStream, nullptr, seekInStream);

    if (io == nullptr)
        return false;

    format = avformat_alloc_context();

    if (format == nullptr)
        return false;

    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    // On failure the context is freed, and the pointer set to null, by the call itself.
    if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0
        || ! (isCompressedContainer (format->iformat->name) || (acceptFlac && std::strcmp (format->iformat->name, "flac") == 0))
        || avformat_find_stream_info (format, nullptr) < 0)
        return false;

    const AVCodec* found = nullptr;
    streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &found, 0);

    if (streamIndex < 0 || found == nullptr || (codec = avcodec_alloc_context3 (found)) == nullptr
        || avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0 || avcodec_open2 (codec, found, nullptr) < 0
        || codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)
        return false;

    // Only the sample format changes: planar float at the file's rate and channels.
    if (swr_alloc_set_opts2 (&converter, &codec->ch_layout, AV_SAMPLE_FMT_FLTP, codec->sample_rate, &codec->ch_layout, codec->sample_fmt,
                             codec->sample_rate, 0, nullptr)
            < 0
        || swr_init (converter) < 0)
        return false;

    packet = av_packet_alloc();
    frame = av_frame_alloc();
    targets.resize (static_cast<std::size_t> (codec->ch_layout.nb_channels));
    return packet != nullptr && frame != nullptr;
}

void FfmpegAudioReader::Decoder::close()
{
    av_frame_free (&frame);
    av_packet_free (&packet);
    swr_free (&converter);
    avcodec_free_context (&codec);

    if (format != nullptr)
        avformat_close_input (&format);

    FfmpegStreamIo::close (io);

    streamIndex = -1;
    endOfInput = false;
    readUpTo = 0;
}

int FfmpegAudioReader::Decoder::decodeInto (std::vector<std::vector<float>>& out)
{
    for (;;)
    {
        if (const auto received = avcodec_receive_frame (codec, frame); received == 0)
        {
            // A file whose frames change their channels, rate or sample format is two recordings
            // joined, or damaged: the converter was set up for the first.
            if (frame->ch_layout.nb_channels != codec->ch_layout.nb_channels || frame->sample_rate != codec->sample_rate
                || frame->format != codec->sample_fmt)
            {
                av_frame_unref (frame);
                return -1;
            }

            const auto count = frame->nb_samples;
            const auto before = out[0].size();

            for (std::size_t ch = 0; ch < out.size(); ++ch)
            {
                out[ch].resize (before + static_cast<std::size_t> (count));
                targets[ch] = reinterpret_cast<std::uint8_t*> (out[ch].data() + before);
            }

            const auto converted = swr_convert (converter, targets.data(), count, const_cast<const std::uint8_t**> (frame->extended_data), count);
            av_frame_unref (frame);

            for (auto& channel : out)
                channel.resize (before + static_cast<std::size_t> (std::max (converted, 0)));

            if (converted < 0)
                return -1;

            if (converted > 0)
                return converted;
        }
        else if (received == AVERROR_EOF)
        {
            return 0;
        }
        else if (received != AVERROR (EAGAIN) || endOfInput)
        {
            return -1;
        }
        else if (const auto read = av_read_frame (format, packet); read == AVERROR_EOF)
        {
            // What the decoder still holds comes out after the end is signalled.
            endOfInput = true;

            if (avcodec_send_packet (codec, nullptr) < 0)
                return -1;
        }
        else if (read < 0)
        {
            return -1;
        }
        else
        {
            if (packet->pos >= 0)
                readUpTo = packet->pos + packet->size;

            const auto sent = packet->stream_index == streamIndex ? avcodec_send_packet (codec, packet) : 0;
            av_packet_unref (packet);

            if (sent < 0)
                return -1;
        }
    }
}

FfmpegAudioReader::FfmpegAudioReader (juce::InputStream* source)
    : juce::AudioFormatReader (source, "Compressed audio (FFmpeg)"),
      decoder (std::make_unique<Decoder> (*source))
{
}

FfmpegAudioReader::~FfmpegAudioReader() = default;

std::unique_ptr<FfmpegAudioReader> FfmpegAudioReader::openFlac (std::unique_ptr<juce::InputStream> source)
{
    return openOwning (std::move (source), true);
}

std::unique_ptr<FfmpegAudioReader> FfmpegAudioReader::open (juce::InputStream* source)
{
    return open (source, false);
}

std::unique_ptr<FfmpegAudioReader> FfmpegAudioReader::open (std::unique_ptr<juce::InputStream> source)
{
    return openOwning (std::move (source), false);
}

std::unique_ptr<FfmpegAudioReader> FfmpegAudioReader::openOwning (std::unique_ptr<juce::InputStream> source, bool acceptFlac)
{
    if (source == nullptr)
        return nullptr;

    auto reader = open (source.get(), acceptFlac);

    // An open reader owns its stream; a refusal leaves it here, to be freed.
    if (reader != nullptr)
        [[maybe_unused]]
        auto* owned = source.release();

    return reader;
}

std::unique_ptr<FfmpegAudioReader> FfmpegAudioReader::open (juce::InputStream* source, bool acceptFlac)
{
    std::unique_ptr<FfmpegAudioReader> reader (new FfmpegAudioReader (source));
    reader->decoder->acceptFlac = acceptFlac;

    const auto refuse = [&reader] {
        reader->input = nullptr; // the caller keeps a stream that did not open
        return nullptr;
    };

    if (! reader->decoder->open())
        return refuse();

    reader->sampleRate = reader->decoder->codec->sample_rate;
    reader->numChannels = static_cast<unsigned int> (reader->decoder->channels());
    reader->bitsPerSample = 32;
    reader->usesFloatingPointData = true;

    // A file counted before, unchanged since, is not decoded again to be counted.
    const auto counted = CountedFiles::lengthOf (*source);

    if (counted)
    {
        reader->lengthInSamples = *counted;
        return reader->restart() ? std::move (reader) : refuse();
    }

    const auto length = reader->countSamples();

    if (! length)
        return refuse();

    reader->lengthInSamples = *length;

    if (*length == 0 || ! reader->restart())
        return refuse();

    CountedFiles::remember (*source, *length);
    return reader;
}

std::optional<juce::int64> FfmpegAudioReader::countSamples()
{
    // The exact length: the container's duration is an estimate for most compressed formats.
    std::vector<std::vector<float>> scratch (numChannels);
    juce::int64 length = 0;
    auto failed = false;

    for (;;)
    {
        for (auto& channel : scratch)
            channel.clear();

        const auto decoded = decoder->decodeInto (scratch);
        failed = decoded < 0;

        if (decoded <= 0)
            break;

        length += decoded;
    }

    // An MP3's Xing header and an MP4's index say how long the recording is: a file that decodes
    // to much less (or fails where the index points past its end) was cut off, a copy that stopped
    // half-way, and is refused rather than rendered short. MP4's edit list also says where the
    // encoder's padding begins, which the decoder leaves on.
    // Stopping where the file ends is being cut off; stopping before it, being damaged. The last
    // packet read tells where the demuxer got to (the stream itself is read ahead); a tag after
    // the audio may follow it.
    constexpr std::int64_t trailingBytes = 8192;
    const auto cutOff = decoder->readUpTo >= decoder->stream.getTotalLength() - trailingBytes;
    const auto* stream = decoder->format->streams[decoder->streamIndex];
    const auto* container = decoder->format->iformat->name;
    const auto isMp4 = std::strcmp (container, "mov,mp4,m4a,3gp,3g2,mj2") == 0;

    if ((isMp4 || std::strcmp (container, "mp3") == 0) && stream->duration > 0)
    {
        constexpr juce::int64 codecPadding = 4 * 1152;
        const auto recorded = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, decoder->codec->sample_rate });

        if (length + codecPadding < recorded)
        {
            const auto rate = static_cast<double> (decoder->codec->sample_rate);
            refusal = ! cutOff ? juce::String ("is damaged: it does not decode to its end")
                               : "ends early: only " + juce::String (static_cast<double> (length) / rate, 1) + " s of the "
                                     + juce::String (static_cast<double> (recorded) / rate, 1) + " s its header gives decode";
            return std::nullopt;
        }

        if (isMp4)
            length = std::min<juce::int64> (length, recorded);
    }

    if (failed)
    {
        refusal = cutOff ? "ends early: it stops part-way through its audio" : "is damaged: it does not decode to its end";
        return std::nullopt;
    }

    if (std::strcmp (container, "ogg") == 0 && ! endsWithLastOggPage (decoder->stream))
    {
        refusal = "ends early: its stream's last page is missing";
        return std::nullopt;
    }

    return length;
}

double FfmpegAudioReader::estimatedSeconds (juce::InputStream& source)
{
    Decoder decoder (source);

    if (! decoder.open() || decoder.format->duration <= 0)
        return 0.0;

    return static_cast<double> (decoder.format->duration) / AV_TIME_BASE;
}

juce::String FfmpegAudioReader::whyRefused (juce::InputStream& source)
{
    std::unique_ptr<FfmpegAudioReader> reader (new FfmpegAudioReader (&source));
    juce::String why;

    if (reader->decoder->open())
    {
        reader->numChannels = static_cast<unsigned int> (reader->decoder->channels());

        if (! reader->countSamples())
            why = reader->refusal;
    }

    reader->input = nullptr; // the caller's stream
    return why;
}

juce::String FfmpegAudioReader::explainUnreadable (const juce::File& recording, const juce::String& message)
{
    // Only a regular file: a device or a pipe would be read forever.
    const auto stream = AudioInputFile::isRegularFile (recording) ? recording.createInputStream() : nullptr;
    const auto why = stream != nullptr ? whyRefused (*stream) : juce::String();
    return why.isEmpty() ? message : "the file " + why + ": " + recording.getFullPathName();
}

bool FfmpegAudioReader::restart()
{
    decoder->close();
    pending.assign (numChannels, {});
    pendingStart = 0;
    pendingPosition = 0;
    return decoder->open();
}

int FfmpegAudioReader::fillPending()
{
    pending.assign (numChannels, {});
    pendingStart = 0;
    return decoder->decodeInto (pending);
}

bool FfmpegAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                     int numSamples)
{
    if (startSampleInFile < pendingPosition && ! restart())
        return false;

    // Nothing past the length is read: an MP4's padding lies there, and the rest is silence.
    const auto wantedHere = std::clamp<juce::int64> (lengthInSamples - startSampleInFile, 0, numSamples);
    juce::int64 written = 0;

    while (written < wantedHere)
    {
        const auto wanted = startSampleInFile + written;
        const auto available = pending.empty() ? juce::int64 { 0 } : static_cast<juce::int64> (pending[0].size() - pendingStart);

        if (wanted >= pendingPosition + available)
        {
            pendingPosition += available;

            // The file counted to its length when it opened; ending or failing before it now is a
            // read that failed.
            if (fillPending() <= 0)
                return false;

            continue;
        }

        const auto skip = wanted - pendingPosition;
        const auto take = std::min (wantedHere - written, available - skip);
        const auto from = pendingStart + static_cast<std::size_t> (skip);

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::copy_n (pending[static_cast<std::size_t> (ch)].begin() + static_cast<std::ptrdiff_t> (from), take,
                             reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written);

        pendingStart = from + static_cast<std::size_t> (take);
        pendingPosition = wanted + take;
        written += take;
    }

    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            std::fill (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + written,
                       reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + numSamples, 0.0f);

    return true;
}

} // namespace vr::render
