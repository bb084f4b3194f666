// SPDX-License-Identifier: AGPL-3.0-or-later
#include "StreamedSideFile.h"

#include "OutputFolder.h"
#include "PartialFile.h"

namespace vr::render
{

StreamedSideFile::StreamedSideFile (const juce::File& file) : target (file)
{
    const auto folder = file.getParentDirectory();

    // If the folder cannot be made, no temporary file is created and output stays null; commit
    // then returns openError.
    if (! vr::makeOutputFolder (folder))
    {
        openError = "could not create the folder " + folder.getFullPathName();
        return;
    }

    // The temporary file sits beside the target, under the name partialFileFor gives it.
    temporary.emplace (file, vr::partialFileFor (file));
    output = std::make_unique<juce::FileOutputStream> (temporary->getFile());

    if (output->failedToOpen())
    {
        output.reset();
        openError = "could not open for writing: " + file.getFullPathName();
    }
}

juce::String StreamedSideFile::commit()
{
    if (output == nullptr)
        return openError;

    // The flush comes before the status check so that a write failing on a full disk is caught.
    // The stream is then closed before the file is moved.
    output->flush();
    const auto failed = output->getStatus().failed();
    output.reset();

    if (failed)
        return "failed while writing: " + target.getFullPathName();

    // On any early return, the temporary file's destructor removes the partial file and the target
    // is left as it was.
    if (! temporary->overwriteTargetFileWithTemporary())
        return "could not move into place: " + target.getFullPathName();

    return {};
}

} // namespace vr::render
