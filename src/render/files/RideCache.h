// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace vr::render
{

// The ridden audio of one render, kept in a hidden temporary file beside the output (where there is
// room for a file of its size) so that the loudness search and the final render read the ride back
// instead of riding again. Raw interleaved floats, exactly as the processor gave them. The file is
// gone when the cache is.
class RideCache
{
public:
    RideCache (const juce::File& output, int numChannels);
    ~RideCache();

    RideCache (const RideCache&) = delete;
    RideCache& operator= (const RideCache&) = delete;

    // Each is false after a failure; error() then says what failed.
    [[nodiscard]] bool append (const float* const* channels, int numSamples);
    // Ends the writing, or the last reading, and starts reading from the beginning.
    [[nodiscard]] bool rewind();
    // The next numSamples of each channel, in order.
    [[nodiscard]] bool read (float* const* channels, int numSamples);

    [[nodiscard]] const juce::String& error() const noexcept { return failure; }

private:
    bool fail (const juce::String& what);

    juce::TemporaryFile file;
    int channels;
    std::unique_ptr<juce::FileOutputStream> writer;
    std::unique_ptr<juce::FileInputStream> reader;
    std::vector<float> frames;
    juce::String failure;
};

} // namespace vr::render
