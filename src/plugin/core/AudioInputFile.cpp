// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioInputFile.h"

#include <sys/stat.h>

namespace
{
// A header with no channel or with samples of less than a byte gives frames of no bytes, which the
// framework's readers divide by.
bool hasWholeByteFrames (const juce::AudioFormatReader& reader)
{
    return reader.numChannels >= 1 && reader.bitsPerSample >= 8;
}

// An uncompressed file whose header promises more sample data than the file holds: the reader
// would supply silence for the missing part, and a render would pass it off as the recording.
bool isShorterThanItsHeader (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();

    if (! format.startsWithIgnoreCase ("WAV") && ! format.startsWithIgnoreCase ("AIFF"))
        return false;

    // The frames the file can hold, against the frames the header claims: a damaged header may
    // claim any length, which multiplied out into bytes would overflow.
    if (reader.lengthInSamples < 0)
        return true;

    const auto frameBytes = static_cast<juce::uint64> (reader.numChannels) * reader.bitsPerSample / 8; // at least 1: whole-byte frames
    return static_cast<juce::uint64> (reader.lengthInSamples) > static_cast<juce::uint64> (file.getSize()) / frameBytes;
}

juce::AudioFormatReader* createReader (juce::AudioFormatManager& formats, const juce::File& file, bool buffered)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return nullptr;

    if (! buffered)
        return formats.createReaderFor (std::move (stream));

    constexpr int bufferBytes = 1 << 20;
    return formats.createReaderFor (std::make_unique<juce::BufferedInputStream> (stream.release(), bufferBytes, true));
}
} // namespace

bool AudioInputFile::isRegularFile (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

AudioInputFile::Opened AudioInputFile::open (juce::AudioFormatManager& formats, const juce::File& file, Channels channels, bool buffered)
{
    const auto path = file.getFullPathName();
    Opened opened;

    const auto refuse = [&opened] (Problem problem, const juce::String& message) {
        opened.reader.reset();
        opened.problem = problem;
        opened.message = message;
        return std::move (opened);
    };

    if (! file.exists())
        return refuse (Problem::unreadable, "could not read as audio: " + path + " does not exist");

    if (! isRegularFile (file))
        return refuse (Problem::notAFile, "could not read as audio: " + path + (file.isDirectory() ? " is a folder" : " is not a regular file"));

    opened.reader.reset (createReader (formats, file, buffered));

    if (opened.reader == nullptr || ! isUsableSampleRate (opened.reader->sampleRate) || ! hasWholeByteFrames (*opened.reader))
        return refuse (Problem::unreadable, "could not read as audio: " + path);

    if (isShorterThanItsHeader (*opened.reader, file))
        return refuse (Problem::shorterThanHeader, "the file is shorter than its header says: " + path);

    if (const auto count = static_cast<int> (opened.reader->numChannels); channels == Channels::monoOrStereo && count != 1 && count != 2)
        return refuse (Problem::unsupportedChannels, "only mono and stereo inputs are supported, got " + juce::String (count) + " channels");

    return opened;
}
