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

} // namespace vr::test
