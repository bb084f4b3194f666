// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FlacTags.h"

#include "PartialFile.h"
#include "RecordingMetadata.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vr::render
{

namespace
{
// One pass of the finished FLAC through FFmpeg, in the order carry calls it: open the input and an
// output context, give the output its audio stream, let the metadata add tags and a cover stream,
// write the header, then copy the packets. The destructor frees whatever was opened, so carry can
// return at any failed step.
struct Remux
{
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;

    // On success copyFrames has already closed and nulled output->pb, so here it is closed only
    // after a failure.
    ~Remux()
    {
        if (output != nullptr)
        {
            avio_closep (&output->pb);
            avformat_free_context (output);
        }

        avformat_close_input (&input);
    }

    bool open (const juce::File& flac, const juce::File& copy)
    {
        // Only a file with exactly one stream, and that one FLAC, is accepted, so everything below
        // can use stream 0 of the input without checking it.
        return avformat_open_input (&input, flac.getFullPathName().toRawUTF8(), nullptr, nullptr) >= 0
               && avformat_find_stream_info (input, nullptr) >= 0 && input->nb_streams == 1
               && input->streams[0]->codecpar->codec_id == AV_CODEC_ID_FLAC
               && avformat_alloc_output_context2 (&output, nullptr, "flac", copy.getFullPathName().toRawUTF8()) >= 0;
    }

    bool addAudioStream()
    {
        auto* stream = avformat_new_stream (output, nullptr);

        if (stream == nullptr || avcodec_parameters_copy (stream->codecpar, input->streams[0]->codecpar) < 0)
            return false;

        // The muxer may choose its own time base when the header is written, which is why
        // copyFrames rescales every packet.
        stream->time_base = input->streams[0]->time_base;
        return true;
    }

    bool start (const juce::File& copy)
    {
        // This comes after addTo, because the tags and the cover stream have to be on the output
        // before its header is written.
        return avio_open (&output->pb, copy.getFullPathName().toRawUTF8(), AVIO_FLAG_WRITE) >= 0
               && avformat_write_header (output, nullptr) >= 0;
    }

    bool copyFrames()
    {
        auto* packet = av_packet_alloc();
        auto copied = packet != nullptr;

        while (copied)
        {
            // Each packet's stream index is forced to 0 because the output's audio stream was
            // added first; a cover stream, if any, comes after it.
            const auto read = av_read_frame (input, packet);

            if (read == AVERROR_EOF)
                break;

            packet->stream_index = 0;
            av_packet_rescale_ts (packet, input->streams[0]->time_base, output->streams[0]->time_base);
            // A read error other than end of file makes copied false and ends the loop, and then
            // no trailer is written.
            copied = read >= 0 && av_interleaved_write_frame (output, packet) >= 0;
            av_packet_unref (packet);
        }

        av_packet_free (&packet);
        // Closing pb here flushes the last bytes and reports a failed close before the temporary
        // file replaces the FLAC.
        return copied && av_write_trailer (output) >= 0 && avio_closep (&output->pb) >= 0;
    }
};
} // namespace

bool FlacTags::carry (const juce::File& recording, const juce::File& flac, juce::StringArray& leftOut)
{
    RecordingMetadata metadata;

    // With nothing to carry, the FLAC is left untouched and the call still counts as a success.
    if (! metadata.readFrom (recording) || metadata.held().isEmpty())
        return true;

    // If carry returns false, the temporary file is deleted when it goes out of scope, so the FLAC
    // stays as it was.
    const juce::TemporaryFile copy (flac, vr::partialFileFor (flac));
    Remux remux;

    // The order is fixed: addTo before start, writeCoverTo after the header but before any audio
    // frame.
    if (! remux.open (flac, copy.getFile()) || ! remux.addAudioStream() || ! metadata.addTo (*remux.output, leftOut)
        || ! remux.start (copy.getFile()) || ! metadata.writeCoverTo (*remux.output) || ! remux.copyFrames())
        return false;

    return copy.overwriteTargetFileWithTemporary();
}

} // namespace vr::render
