// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RideCache.h"

namespace vr::render
{

// The ride is kept in a hidden temporary file named after the output with the extension "ride";
// the channel count stays fixed for every later call.
RideCache::RideCache (const juce::File& output, int numChannels)
    : file (output.withFileExtension ("ride"), juce::TemporaryFile::useHiddenFile), channels (numChannels)
{
}

// Both streams are closed before the file is deleted, so the file is no longer open when it goes.
RideCache::~RideCache()
{
    writer.reset();
    reader.reset();
    file.deleteTemporaryFile();
}

// Only the first failure is kept, so a later one cannot hide it. It returns false so callers can
// return fail(...) directly.
bool RideCache::fail (const juce::String& what)
{
    if (failure.isEmpty())
        failure = what + " the ride kept for the loudness search: " + file.getFile().getFullPathName();

    return false;
}

bool RideCache::append (const float* const* source, int numSamples)
{
    if (failure.isNotEmpty())
        return false;

    if (writer == nullptr)
    {
        writer = std::make_unique<juce::FileOutputStream> (file.getFile(), 1 << 16);

        // The writer is opened on the first append, and the file is emptied, because a
        // FileOutputStream on an existing file writes at its end.
        if (writer->failedToOpen() || ! writer->setPosition (0) || ! writer->truncate().wasOk())
            return fail ("could not write");
    }

    // The channels are interleaved sample by sample: two channels of three samples become L0 R0 L1
    // R1 L2 R2.
    frames.resize (static_cast<std::size_t> (numSamples * channels));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            frames[static_cast<std::size_t> (i * channels + ch)] = source[ch][i];

    if (! writer->write (frames.data(), frames.size() * sizeof (float)))
        return fail ("could not write");

    return true;
}

bool RideCache::rewind()
{
    if (failure.isNotEmpty())
        return false;

    if (writer != nullptr)
    {
        // The writer is flushed and its status checked before reading, so a full disk shows up
        // here and not as a short read later.
        writer->flush();
        const auto written = writer->getStatus().wasOk();
        writer.reset();

        if (! written)
            return fail ("could not write");
    }

    // Calling rewind again opens a new reader at the start and replaces the old one.
    reader = std::make_unique<juce::FileInputStream> (file.getFile());
    return reader->openedOk() ? true : fail ("could not read");
}

bool RideCache::read (float* const* destination, int numSamples)
{
    if (failure.isNotEmpty() || reader == nullptr)
        return fail ("could not read");

    frames.resize (static_cast<std::size_t> (numSamples * channels));
    const auto bytes = static_cast<int> (frames.size() * sizeof (float));

    // A read that would go past what was appended returns fewer bytes and counts as a failure.
    if (reader->read (frames.data(), bytes) != bytes)
        return fail ("could not read");

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            destination[ch][i] = frames[static_cast<std::size_t> (i * channels + ch)];

    return true;
}

} // namespace vr::render
