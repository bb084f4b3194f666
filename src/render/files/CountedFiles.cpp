// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CountedFiles.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>

namespace vr::render
{

namespace
{
std::atomic<bool> remembering { false };

// Renders run on several threads (-j), each opening its own input.
std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

std::map<juce::String, juce::int64>& counted()
{
    static std::map<juce::String, juce::int64> files;
    return files;
}

// A batch of many files keeps only the recent ones.
constexpr std::size_t mostFiles = 256;

// A file's size with a hash of its first and last 64 kB: what a change of the file, or another
// file, would change (a recording's header and its last frames), read in a moment. Empty for a
// stream of unknown length, or while nothing is remembered.
std::optional<juce::String> fingerprintOf (juce::InputStream& stream)
{
    constexpr juce::int64 edge = 1 << 16;
    const auto size = stream.getTotalLength();

    if (! remembering.load() || size <= 0)
        return std::nullopt;

    const auto position = stream.getPosition();
    juce::MemoryBlock edges;

    for (const auto from : { juce::int64 { 0 }, std::max<juce::int64> (0, size - edge) })
        if (! stream.setPosition (from) || stream.readIntoMemoryBlock (edges, std::min (edge, size)) <= 0)
            return std::nullopt;

    if (! stream.setPosition (position))
        return std::nullopt;

    const std::string_view bytes (static_cast<const char*> (edges.getData()), edges.getSize());
    return juce::String (size) + ":" + juce::String::toHexString (static_cast<juce::int64> (std::hash<std::string_view> {}(bytes)));
}
} // namespace

void CountedFiles::rememberFromNowOn() noexcept
{
    remembering.store (true);
}

std::optional<juce::int64> CountedFiles::lengthOf (juce::InputStream& stream)
{
    const auto fingerprint = fingerprintOf (stream);

    if (! fingerprint)
        return std::nullopt;

    const std::scoped_lock held (lock());
    const auto found = counted().find (*fingerprint);
    return found != counted().end() ? std::optional (found->second) : std::nullopt;
}

void CountedFiles::remember (juce::InputStream& stream, juce::int64 length)
{
    const auto fingerprint = fingerprintOf (stream);

    if (! fingerprint)
        return;

    const std::scoped_lock held (lock());

    if (counted().size() >= mostFiles)
        counted().clear();

    counted()[*fingerprint] = length;
}

} // namespace vr::render
