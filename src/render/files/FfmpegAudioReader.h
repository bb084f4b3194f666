// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace vr::render
{

// A compressed recording (MP3, AAC in MP4 or M4A, Opus or Vorbis in Ogg or Matroska) read through
// FFmpeg's libraries, as 32-bit float at the file's own rate: the samples the decoder gives, with
// the codec's delay and padding removed as the container records them (gapless). The file is
// decoded once when it opens, to count its samples exactly; a file that does not decode cleanly
// to the end is refused then.
class FfmpegAudioReader final : public juce::AudioFormatReader
{
public:
    // Empty when the stream is not such a recording, or is damaged.
    [[nodiscard]] static std::unique_ptr<FfmpegAudioReader> open (juce::InputStream* source);
    // The same, owning the stream either way: it goes with the reader, or is freed on a refusal.
    [[nodiscard]] static std::unique_ptr<FfmpegAudioReader> open (std::unique_ptr<juce::InputStream> source);

    // A FLAC file, which the renderer reads with the framework's reader: opened here only to count
    // what really decodes, since that reader gives silence for whatever a cut-off file lacks.
    [[nodiscard]] static std::unique_ptr<FfmpegAudioReader> openFlac (std::unique_ptr<juce::InputStream> source);

    // How long the container says the recording is, without decoding it (for a progress total;
    // open() counts exactly). 0 when the stream is not such a recording.
    [[nodiscard]] static double estimatedSeconds (juce::InputStream& source);

    // Why open() refuses a recording that is such a file but not whole: it decodes to less than
    // its header gives ("ends early: only 3.2 s of the 9.0 s its header gives decode"), an Ogg file
    // lacks its last page, or it does not decode to its end. Empty when it is whole, or not such a
    // file at all.
    [[nodiscard]] static juce::String whyRefused (juce::InputStream& source);

    // The message for a recording the readers refused as unreadable: where it is such a file and
    // says why it is not whole, that ("the file ends early: ...: PATH"); else message as it was.
    [[nodiscard]] static juce::String explainUnreadable (const juce::File& recording, const juce::String& message);

    ~FfmpegAudioReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

    // The decoder's state: FFmpeg's contexts behind one pointer, so that this header needs none of
    // FFmpeg's.
    struct Decoder;

private:
    explicit FfmpegAudioReader (juce::InputStream* source);
    [[nodiscard]] static std::unique_ptr<FfmpegAudioReader> open (juce::InputStream* source, bool acceptFlac);
    [[nodiscard]] static std::unique_ptr<FfmpegAudioReader> openOwning (std::unique_ptr<juce::InputStream> source, bool acceptFlac);

    [[nodiscard]] bool restart();
    // Decodes the whole file to count its samples exactly, with the container's checks that it is
    // whole; empty when it is damaged or cut off.
    [[nodiscard]] std::optional<juce::int64> countSamples();
    [[nodiscard]] int fillPending(); // what decodeInto gave: frames, 0 at the end, -1 damaged

    std::unique_ptr<Decoder> decoder;
    juce::String refusal;                    // why countSamples() found the file not whole
    std::vector<std::vector<float>> pending; // decoded samples not yet read, per channel
    std::size_t pendingStart = 0;            // the first of them not yet read
    juce::int64 pendingPosition = 0;         // where pending[.][pendingStart] lies in the file
};

} // namespace vr::render
