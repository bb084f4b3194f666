// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Int32WavWriter.h"

#include <cstring>

namespace
{
// The RIFF size is headerBytes - 8 + dataBytes in 32 bits; capping the data here keeps it at most
// 0xffffffff - 8, so neither size field wraps.
constexpr juce::uint64 largestDataBytes = 0xffffffffu - Int32WavWriter::headerBytes;
} // namespace

Int32WavWriter::Int32WavWriter (juce::OutputStream* destination, double rate, unsigned int channels)
    : juce::AudioFormatWriter (destination, "WAV file", rate, channels, 32)
{
    usesFloatingPointData = false;
    // Kept so writeHeader can return to the header even when the stream did not start at position
    // zero.
    headerPosition = output->getPosition();
    // Written now with dataBytes zero so the samples follow it; the destructor rewrites it with
    // the final sizes.
    writeHeader();
}

Int32WavWriter::~Int32WavWriter()
{
    writeHeader();
}

void Int32WavWriter::writeHeader()
{
    // If the stream cannot seek back, nothing is written and the stream stays where it was.
    if (! output->setPosition (headerPosition))
        return;

    // WAVE_FORMAT_EXTENSIBLE, as readers expect for more than 16 bits, with the PCM sub-format.
    static constexpr unsigned char pcmSubFormat[] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                      0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    const auto blockAlign = static_cast<int> (numChannels) * 4;
    const auto channelMask = numChannels == 1 ? 0x4 : 0x3; // front centre; front left and right

    output->write ("RIFF", 4);
    // Size of everything after the first 8 bytes: stereo with 1000 frames gives dataBytes 8000 and
    // 60 + 8000 = 8060 here.
    output->writeInt (static_cast<int> (static_cast<juce::uint32> (headerBytes - 8 + dataBytes)));
    output->write ("WAVE", 4);
    output->write ("fmt ", 4);
    output->writeInt (40);
    output->writeShort (static_cast<short> (0xfffe));
    output->writeShort (static_cast<short> (numChannels));
    output->writeInt (static_cast<int> (sampleRate));
    // Bytes per second, for example 48000 Hz stereo gives 48000 * 8 = 384000.
    output->writeInt (static_cast<int> (sampleRate) * blockAlign);
    output->writeShort (static_cast<short> (blockAlign));
    output->writeShort (32);
    output->writeShort (22); // size of the extension
    output->writeShort (32); // valid bits
    output->writeInt (channelMask);
    output->write (pcmSubFormat, sizeof (pcmSubFormat));
    output->write ("data", 4);
    output->writeInt (static_cast<int> (static_cast<juce::uint32> (dataBytes)));
    // Returns to the end of the data so the next block appends after the samples already written.
    output->setPosition (headerPosition + headerBytes + static_cast<juce::int64> (dataBytes));
}

bool Int32WavWriter::write (const int** samples, int numSamples)
{
    // Once a write has failed, every later call returns false; a call with no samples succeeds and
    // writes nothing.
    if (failed || numSamples <= 0)
        return ! failed;

    const auto frames = static_cast<std::size_t> (numSamples);
    const auto bytes = frames * numChannels * 4;

    // Checked before anything is written, so a block that would pass the cap leaves no partial
    // data behind.
    if (dataBytes + bytes > largestDataBytes)
    {
        failed = true;
        return false;
    }

    if (bytes > scratchBytes)
    {
        scratch.realloc (bytes);
        scratchBytes = bytes;
    }

    // Interleaved, little-endian.
    auto* out = scratch.get();

    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned int ch = 0; ch < numChannels; ++ch, out += 4)
        {
            // The cast keeps the bit pattern of negative samples, and the swap puts the bytes out
            // little-endian on any host.
            const auto value = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (samples[ch][i]));
            std::memcpy (out, &value, 4);
        }

    if (! output->write (scratch.get(), bytes))
    {
        failed = true;
        return false;
    }

    // Grows only after a whole block was accepted by the stream, so the final header counts
    // exactly what was written.
    dataBytes += bytes;
    return true;
}

bool Int32WavWriter::flush()
{
    output->flush();
    return ! failed;
}
