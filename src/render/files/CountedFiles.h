// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vr::render
{

// The lengths of compressed recordings already counted in this process, known by their size and a
// hash of their first and last 64 kB. Counting decodes the whole file, and a render opens its input
// several times (the passes that choose the ride, the ride, the delivery); a file whose size, start
// or end has changed is counted again (two files alike in all three would share a length).
// Everything is counted until a program that opens the same files again turns the memory on
// (tolvane-render does; the fuzzer, whose inputs differ anywhere, does not).
class CountedFiles
{
public:
    static void rememberFromNowOn() noexcept;

    [[nodiscard]] static std::optional<juce::int64> lengthOf (juce::InputStream& stream);
    static void remember (juce::InputStream& stream, juce::int64 length);
};

} // namespace vr::render
