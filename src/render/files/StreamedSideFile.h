// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace vr::render
{

// A side file written while the render runs, for what is too long to hold until it ends (the
// ride's lane): a hidden temporary file beside the target, moved into place by commit() only
// when every byte is on disk, and removed if it never is.
class StreamedSideFile
{
public:
    explicit StreamedSideFile (const juce::File& target);

    // Null when the file could not be opened (commit() then says why).
    [[nodiscard]] juce::OutputStream* stream() noexcept { return output.get(); }

    // Empty on success, else what went wrong, naming the file.
    [[nodiscard]] juce::String commit();

private:
    juce::File target;
    std::optional<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::FileOutputStream> output;
    juce::String openError;
};

} // namespace vr::render
