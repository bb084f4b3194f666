// SPDX-License-Identifier: AGPL-3.0-or-later
#include "SideFile.h"

#include "OutputFolder.h"

namespace vr::render
{

// Writes into a hidden temporary file beside the target and replaces the target only after the
// write and the flush succeed. The return is empty on success, or an error message otherwise. On
// an early return the temporary file is deleted along with its object.
juce::String SideFile::write (const juce::File& file, const Writer& writeContent)
{
    const auto folder = file.getParentDirectory();

    if (! vr::makeOutputFolder (folder))
        return "could not create the folder " + folder.getFullPathName();

    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            return "could not open for writing: " + file.getFullPathName();

        // The writer reports its own failure, which is checked together with the stream's status.
        const auto written = writeContent (stream);
        stream.flush();

        if (! written || stream.getStatus().failed())
            return "failed while writing: " + file.getFullPathName();
    }

    // The block above has closed the stream by this point, so the temporary file is complete
    // before it is moved.
    if (! temporary.overwriteTargetFileWithTemporary())
        return "could not move into place: " + file.getFullPathName();

    return {};
}

juce::String SideFile::write (const juce::File& file, const void* data, std::size_t size)
{
    // The writer's result is the stream's own write result.
    return write (file, [data, size] (juce::OutputStream& stream) { return stream.write (data, size); });
}

juce::String SideFile::write (const juce::File& file, const juce::String& text)
{
    return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace vr::render
