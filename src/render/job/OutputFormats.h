// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FfmpegAudioWriter.h"
#include "FileRenderer.h"
#include "RenderOptions.h"

namespace vr::render
{

// How the outputs are written, as the options ask: MP3, M4A and Opus through FFmpeg (bit rate, else
// the format's default; LAME's V level; the audiobook's MP3 rate), with the input's tags, cover and
// chapters unless the options leave them out. WAV and FLAC are the renderer's own.
class OutputFormats
{
public:
    explicit OutputFormats (const RenderOptions& asked) : options (asked) {}

    // Every lossy format added to the renderer, carrying the input's tags; what an output cannot
    // hold is noted in leftOut.
    void addTo (FileRenderer& renderer, const juce::File& input, juce::StringArray& leftOut) const;

    // The output's encoder as the file's, without its tags: for the trial of what it does to the
    // sound. Empty for WAV and FLAC.
    [[nodiscard]] FileRenderer::WriterFactory trialEncoderFor (const juce::File& output) const;

private:
    [[nodiscard]] FfmpegAudioWriter::Settings settingsFor (const juce::String& extension, int defaultKbps, const juce::File& input,
                                                           juce::StringArray* leftOut) const;

    const RenderOptions& options;
};

} // namespace vr::render
