// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace vr::render
{

// The framework's FLAC writer writes no tags, so a finished FLAC is copied once more, frame for
// frame, through FFmpeg's FLAC muxer, which adds the recording's tags as Vorbis comments and its
// cover art as a picture block. The audio frames and the stream's header (its length and MD5)
// stay the bytes they were.
class FlacTags
{
public:
    FlacTags() = delete;

    // Replaces flac with the tagged copy; true also when the recording has nothing to carry, false
    // when the copy failed (flac is then as it was). What a FLAC output cannot hold (the chapters)
    // is added to leftOut.
    [[nodiscard]] static bool carry (const juce::File& recording, const juce::File& flac, juce::StringArray& leftOut);
};

} // namespace vr::render
