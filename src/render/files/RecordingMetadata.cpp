// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecordingMetadata.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace vr::render
{

namespace
{
// Ogg holds tags as Vorbis comments but no attached picture in FFmpeg's muxer.
bool holdsCoverArt (const AVFormatContext& output)
{
    return std::strcmp (output.oformat->name, "ogg") != 0 && std::strcmp (output.oformat->name, "opus") != 0;
}

// FLAC has no chapters of its own, and FFmpeg's FLAC muxer writes none as comments.
bool holdsChapters (const AVFormatContext& output)
{
    return std::strcmp (output.oformat->name, "flac") != 0;
}

// Tags that describe the source's own encoding and loudness would be wrong on the output: the
// encoder's name, its gapless data, and the gains a player would apply to undo a delivery. So
// would the source container's plumbing, which FFmpeg's demuxers give as tags (an MP4's brands and
// handler, a stream's vendor, and a language no one set): an MP3 would carry them as TXXX frames.
void dropTagsOfTheSource (AVDictionary*& tags)
{
    for (const auto* key : { "encoder", "encoded_by", "iTunSMPB", "iTunNORM", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                             "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", "R128_TRACK_GAIN", "R128_ALBUM_GAIN", "major_brand",
                             "minor_version", "compatible_brands", "vendor_id", "handler_name" })
        av_dict_set (&tags, key, nullptr, 0);

    if (const auto* language = av_dict_get (tags, "language", nullptr, 0); language != nullptr && std::strcmp (language->value, "und") == 0)
        av_dict_set (&tags, "language", nullptr, 0);
}

bool copyChapters (const AVFormatContext& from, AVFormatContext& to)
{
    for (unsigned int i = 0; i < from.nb_chapters; ++i)
    {
        const auto& chapter = *from.chapters[i];
        auto* copy = static_cast<AVChapter*> (av_mallocz (sizeof (AVChapter)));

        if (copy == nullptr)
            return false;

        copy->id = chapter.id;
        copy->time_base = chapter.time_base;
        copy->start = chapter.start;
        copy->end = chapter.end;

        if (av_dict_copy (&copy->metadata, chapter.metadata, 0) < 0)
        {
            av_dict_free (&copy->metadata);
            av_free (copy);
            return false;
        }

        // The output context frees its chapters, this one with them.
        if (av_dynarray_add_nofree (&to.chapters, reinterpret_cast<int*> (&to.nb_chapters), copy) < 0)
        {
            av_dict_free (&copy->metadata);
            av_free (copy);
            return false;
        }
    }

    return true;
}
} // namespace

RecordingMetadata::~RecordingMetadata()
{
    if (source != nullptr)
        avformat_close_input (&source);
}

bool RecordingMetadata::readFrom (const juce::File& recording)
{
    if (avformat_open_input (&source, recording.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return false;

    if (avformat_find_stream_info (source, nullptr) < 0)
    {
        avformat_close_input (&source);
        return false;
    }

    for (unsigned int i = 0; i < source->nb_streams; ++i)
        if ((source->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && source->streams[i]->attached_pic.size > 0)
            sourceCover = static_cast<int> (i);

    return true;
}

juce::StringArray RecordingMetadata::held() const
{
    juce::StringArray kinds;

    if (source == nullptr)
        return kinds;

    AVDictionary* tags = nullptr;
    const auto audio = av_find_best_stream (source, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

    if (av_dict_copy (&tags, source->metadata, 0) >= 0
        && (audio < 0 || av_dict_copy (&tags, source->streams[audio]->metadata, AV_DICT_DONT_OVERWRITE) >= 0))
    {
        dropTagsOfTheSource (tags);

        if (av_dict_count (tags) > 0)
            kinds.add ("the tags");
    }

    av_dict_free (&tags);

    if (sourceCover >= 0)
        kinds.add ("the cover art");

    if (source->nb_chapters > 0)
        kinds.add ("the chapters");

    return kinds;
}

int RecordingMetadata::id3v2VersionOf (const juce::File& recording)
{
    juce::FileInputStream in (recording);
    char header[4] {};

    if (! in.openedOk() || in.read (header, 4) != 4 || std::memcmp (header, "ID3", 3) != 0)
        return 0;

    return header[3];
}

juce::StringPairArray RecordingMetadata::riffInfo() const
{
    juce::StringPairArray info;

    if (source == nullptr)
        return info;

    // Read back by FFmpeg's WAV demuxer, and so by ffprobe and the players on it, under these names.
    static constexpr std::pair<const char*, const char*> fields[] = { { "title", "INAM" }, { "artist", "IART" }, { "album", "IPRD" }, { "date", "ICRD" }, { "comment", "ICMT" }, { "copyright", "ICOP" }, { "track", "IPRT" } };
    const auto audio = av_find_best_stream (source, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

    for (const auto& [tag, chunk] : fields)
    {
        const auto* entry = av_dict_get (source->metadata, tag, nullptr, 0);

        if (entry == nullptr && audio >= 0)
            entry = av_dict_get (source->streams[audio]->metadata, tag, nullptr, 0);

        if (entry != nullptr && *entry->value != '\0')
            info.set (chunk, juce::String::fromUTF8 (entry->value));
    }

    return info;
}

bool RecordingMetadata::addTo (AVFormatContext& output, juce::StringArray& leftOut)
{
    if (source == nullptr)
        return true;

    // Ogg and Matroska keep their tags on the audio stream, the others on the file.
    AVDictionary* tags = nullptr;
    const auto audio = av_find_best_stream (source, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

    if (av_dict_copy (&tags, source->metadata, 0) < 0
        || (audio >= 0 && av_dict_copy (&tags, source->streams[audio]->metadata, AV_DICT_DONT_OVERWRITE) < 0))
    {
        av_dict_free (&tags);
        return false;
    }

    dropTagsOfTheSource (tags);
    const auto copied = av_dict_copy (&output.metadata, tags, 0) >= 0
                        && (output.nb_streams == 0 || av_dict_copy (&output.streams[0]->metadata, tags, 0) >= 0);
    av_dict_free (&tags);

    if (! copied)
        return false;

    if (! holdsChapters (output))
    {
        if (source->nb_chapters > 0)
            leftOut.addIfNotAlreadyThere ("the chapters (a FLAC file holds none)");
    }
    else if (! copyChapters (*source, output))
    {
        return false;
    }

    if (sourceCover < 0)
        return true;

    if (! holdsCoverArt (output))
    {
        leftOut.addIfNotAlreadyThere ("the cover art (an Opus file holds none here)");
        return true;
    }

    auto* cover = avformat_new_stream (&output, nullptr);

    if (cover == nullptr || avcodec_parameters_copy (cover->codecpar, source->streams[sourceCover]->codecpar) < 0)
        return false;

    cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
    cover->time_base = source->streams[sourceCover]->time_base;
    av_dict_copy (&cover->metadata, source->streams[sourceCover]->metadata, 0);
    outputCover = cover->index;
    return true;
}

bool RecordingMetadata::writeCoverTo (AVFormatContext& output)
{
    if (outputCover < 0)
        return true;

    auto* picture = av_packet_clone (&source->streams[sourceCover]->attached_pic);

    if (picture == nullptr)
        return false;

    picture->stream_index = outputCover;
    const auto written = av_interleaved_write_frame (&output, picture) >= 0;
    av_packet_free (&picture);
    return written;
}

} // namespace vr::render
