// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FfmpegAudioFormat.h"

#include "FfmpegAudioReader.h"

extern "C"
{
#include <libavutil/log.h>
}

namespace vr::render
{

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat ("Compressed audio (FFmpeg)", juce::StringArray { ".mp3", ".m4a", ".mp4", ".aac", ".opus", ".ogg", ".oga", ".mka", ".webm" })
{
    // The libraries' own notes (timestamps they could not update, and the like) would land in the
    // middle of the progress line; what matters reaches the user as a refusal. Set once, however
    // many jobs make a format at the same moment.
    static const auto quiet = [] {
        av_log_set_level (AV_LOG_QUIET);
        return true;
    }();
    juce::ignoreUnused (quiet);
}

void FfmpegAudioFormat::registerAll (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    formats.registerFormat (new FfmpegAudioFormat(), false);
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (auto reader = FfmpegAudioReader::open (source))
        return reader.release();

    if (deleteStreamIfOpeningFails)
        delete source;

    return nullptr;
}

} // namespace vr::render
