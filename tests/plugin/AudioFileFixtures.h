// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace vr::test
{

// A folder of its own for each test, removed afterwards.
struct ScratchFolder
{
    juce::TemporaryFile folder;

    ScratchFolder() { folder.getFile().createDirectory(); }
    ~ScratchFolder() { folder.getFile().deleteRecursively(); }

    [[nodiscard]] juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    [[nodiscard]] int count() const { return folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};

// Writes one vector per channel with the framework's writer for the format (bits 32: float WAV).
inline bool writeAudio (juce::AudioFormat& format, const juce::File& file, const std::vector<std::vector<float>>& signal,
                        double sampleRate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (signal.size()), bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    std::vector<const float*> pointers;

    for (const auto& channel : signal)
        pointers.push_back (channel.data());

    return writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), static_cast<int> (signal.front().size()));
}

inline bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& signal, double sampleRate, int bits = 32)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, file, signal, sampleRate, bits);
}

// An AIFF file written byte by byte, with whatever channel count and sample size its header
// claims (44.1 kHz), and `dataBytes` bytes of sound data: for headers no writer would make.
inline bool writeAiffClaiming (const juce::File& file, int channels, int bitsPerSample, int frames, int dataBytes)
{
    juce::MemoryOutputStream aiff;
    const auto chunk = [&aiff] (const char* id, int size) { aiff.write (id, 4); aiff.writeIntBigEndian (size); };

    chunk ("FORM", 4 + 8 + 18 + 8 + 8 + dataBytes);
    aiff.write ("AIFF", 4);
    chunk ("COMM", 18);
    aiff.writeShortBigEndian (static_cast<short> (channels));
    aiff.writeIntBigEndian (frames);
    aiff.writeShortBigEndian (static_cast<short> (bitsPerSample));
    const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    aiff.write (rate44100, sizeof (rate44100));
    chunk ("SSND", 8 + dataBytes);
    aiff.writeIntBigEndian (0); // offset
    aiff.writeIntBigEndian (0); // block size
    aiff.writeRepeatedByte (0x11, static_cast<size_t> (dataBytes));
    return file.replaceWithData (aiff.getData(), aiff.getDataSize());
}

} // namespace vr::test
