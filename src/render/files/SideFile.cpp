// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SideFile.h"

#include "StreamedSideFile.h"

namespace vr::render
{

juce::String SideFile::write (const juce::File& file, const Writer& writeContent)
{
    StreamedSideFile side (file);

    // If the stream could not be opened, writeContent is never called and commit returns the
    // reason.
    if (auto* stream = side.stream(); stream != nullptr && ! writeContent (*stream))
        return "failed while writing: " + file.getFullPathName();

    return side.commit();
}

juce::String SideFile::write (const juce::File& file, const void* data, std::size_t size)
{
    // The data is written as raw bytes; the stream's write result becomes the writer's success.
    return write (file, [data, size] (juce::OutputStream& stream) { return stream.write (data, size); });
}

juce::String SideFile::write (const juce::File& file, const juce::String& text)
{
    // The text is written as UTF-8 bytes, without a terminating zero.
    return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace vr::render
