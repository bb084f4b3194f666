// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

struct AVFormatContext;

namespace vr::render
{

// What a recording says about itself besides its audio: its tags (ID3v2, MP4 atoms, Vorbis
// comments, RIFF INFO), its cover art and its chapters, read through FFmpeg's demuxers and carried
// into a file written through its muxers, mapped between containers where both have the concept.
// The output is lined up with the input sample for sample, so chapter times stay as they are, in
// their own time base.
class RecordingMetadata
{
public:
    RecordingMetadata() = default;
    ~RecordingMetadata();

    RecordingMetadata (const RecordingMetadata&) = delete;
    RecordingMetadata& operator= (const RecordingMetadata&) = delete;

    // Nothing to carry when the file has none or cannot be read.
    [[nodiscard]] bool readFrom (const juce::File& recording);

    // What there is to carry ("the tags", "the cover art", "the chapters"), for a summary that
    // says what an output without a place for them leaves out.
    [[nodiscard]] juce::StringArray held() const;

    // Before the output's header: the tags (on the file and on its audio stream, where Ogg keeps
    // them), the chapters, and a stream for the cover where the container holds one. What the
    // output cannot hold is added to leftOut, once each.
    [[nodiscard]] bool addTo (AVFormatContext& output, juce::StringArray& leftOut);

    // The tags a WAV's LIST INFO chunk holds (title, artist, album, date, comment, copyright, track),
    // under the framework's WAV writer's names for them; empty without any.
    [[nodiscard]] juce::StringPairArray riffInfo() const;

    // The version of the ID3v2 tag a recording starts with (3 or 4), else 0.
    [[nodiscard]] static int id3v2VersionOf (const juce::File& recording);

    // After the header: the cover's picture, where addTo gave it a stream.
    [[nodiscard]] bool writeCoverTo (AVFormatContext& output);

private:
    AVFormatContext* source = nullptr;
    int sourceCover = -1; // the source's attached picture stream
    int outputCover = -1; // its stream in the output
};

} // namespace vr::render
