// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace vr::render
{

// The files people publish, written through FFmpeg's libraries from 32-bit float: MP3 (LAME),
// AAC in M4A, and Opus in Ogg. The container records the codec's delay and padding, so a decoder
// that honours them (FfmpegAudioReader, FFmpeg, LAME's) gives back as many samples as were written,
// lined up with them. The encoder's rate is the input's where the codec allows it, else the
// nearest it takes (MP3 above 48 kHz: 44.1 or 48 as the rate's family; Opus: always 48 kHz).
class FfmpegAudioWriter final : public juce::AudioFormatWriter
{
public:
    enum class Codec
    {
        mp3,
        aac,
        opus
    };

    // The rate the codec is given for an input at this rate.
    [[nodiscard]] static int encodedRate (Codec codec, double inputRate) noexcept;

    // How the file is encoded, and what goes into it besides the audio.
    struct Settings
    {
        Codec codec = Codec::mp3;
        int bitrateKbps = 192;
        // LAME's V level (0 best, 9 smallest) for a variable bit rate MP3 instead of bitrateKbps.
        std::optional<int> vbrLevel;
        // The recording whose tags, cover art and chapters are carried over (RecordingMetadata);
        // none: nothing is. What the format cannot hold is added to leftOut.
        juce::File metadataSource;
        juce::StringArray* leftOut = nullptr;
        // A rate the codec takes, in place of encodedRate's choice; 0: that choice.
        int rateOverride = 0;
    };

    // Writes to stream, which it owns from then on, even when it fails (null then).
    [[nodiscard]] static std::unique_ptr<FfmpegAudioWriter> create (juce::OutputStream* stream, double sampleRate, int channelCount,
                                                                    const Settings& settings);

    ~FfmpegAudioWriter() override;

    bool write (const int** samplesToWrite, int numSamples) override;

    // Ends the file: the encoder's last frames and the container's trailer (MP3's gapless header,
    // M4A's index). Nothing may be written after it; false when the file could not be finished.
    bool flush() override;

    // FFmpeg's contexts behind one pointer, so that this header needs none of FFmpeg's.
    struct Encoder;

private:
    FfmpegAudioWriter (juce::OutputStream* stream, double rate, int channelCount);

    std::unique_ptr<Encoder> encoder;
    bool finished = false;
    bool failed = false;
};

} // namespace vr::render
