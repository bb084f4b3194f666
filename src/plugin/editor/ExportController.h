// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "EditorSeams.h"
#include "FileRenderJob.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The stand-alone's files: the dialog that opens a recording into the player, dropped files, and
// the export (its save dialog and the job that renders the recording on a thread of its own).
// Message thread only.
class ExportController
{
public:
    using DialogRequest = TolvaneEditorSeams::DialogRequest;
    using ChosenCallback = TolvaneEditorSeams::ChosenCallback;

    ExportController (TolvaneProcessor&, const TolvaneEditorSeams&);
    ~ExportController();

    // What the page's native functions answer: "choosing", "busy" or "nofile".
    [[nodiscard]] juce::var chooseFileToPlay();
    [[nodiscard]] juce::var exportFile();

    void closeFile();
    void openDroppedFiles (const juce::StringArray& files);
    void cancelRender();
    void closeRender();
    void revealRenderedFile();

    // The export job as the status event shows it (none when there is no job). A cancelled job is
    // let go here, once the page has been told.
    [[nodiscard]] juce::var renderStatus();
    [[nodiscard]] juce::var playerStatus() const;

    [[nodiscard]] bool isChooserOpen() const noexcept { return chooserOpen; }
    [[nodiscard]] const juce::String& getPlayerError() const noexcept { return playerError; }
    [[nodiscard]] const juce::File& getLastDirectory() const noexcept { return lastDirectory; }
    [[nodiscard]] FileRenderJob* getRenderJob() const noexcept { return renderJob.get(); }

private:
    void chooseExportDestination();
    void launchChooser (std::unique_ptr<juce::FileChooser>& slot, const DialogRequest&, ChosenCallback);
    void loadIntoPlayer (const juce::File&);
    void startExport (const juce::File& input, const juce::File& destination);
    void discardRenderJob();

    TolvaneProcessor& processor;
    const TolvaneEditorSeams& seams;
    juce::String playerError;
    std::unique_ptr<juce::FileChooser> openChooser;
    std::unique_ptr<juce::FileChooser> exportChooser;
    std::unique_ptr<FileRenderJob> renderJob;
    bool chooserOpen = false;
    juce::File lastDirectory { juce::File::getSpecialLocation (juce::File::userMusicDirectory) };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExportController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportController)
};
