// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportController.h"

#include "EditorEvents.h"
#include "NativeTexts.h"
#include "PageProtocol.h"
#include "UiLanguage.h"

ExportController::ExportController (TolvaneProcessor& p, const TolvaneEditorSeams& s) : processor (p), seams (s)
{
}

ExportController::~ExportController()
{
    // The job's private processor and thread go first.
    discardRenderJob();
}

// Both dialogs share chooserOpen, so only one can be open at a time; the answer comes back at
// once, and the chosen file reaches loadIntoPlayer later through the callback.
juce::var ExportController::chooseFileToPlay()
{
    if (chooserOpen)
        return vr::page::answer::busy.key;

    // The dialog starts in lastDirectory, which begins as the user's music folder and then follows
    // the folder of each file loaded.
    const DialogRequest request {
        vr::nativeText (vr::NativeText::openRecording, vr::uiLanguage()),
        lastDirectory,
        "*.wav;*.aif;*.aiff;*.flac",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
    };

    launchChooser (openChooser, request, [this] (const juce::File& chosen) { loadIntoPlayer (chosen); });
    return vr::page::answer::choosing.key;
}

// A running job answers busy, so two renders never run at once; a finished or failed job is
// dropped before the save dialog opens.
juce::var ExportController::exportFile()
{
    if (! processor.getPlayer().isLoaded())
        return vr::page::answer::noFile.key;

    if (chooserOpen)
        return vr::page::answer::busy.key;

    if (renderJob != nullptr)
    {
        if (renderJob->getState() == FileRenderJob::State::running)
            return vr::page::answer::busy.key;

        discardRenderJob();
    }

    chooseExportDestination();
    return vr::page::answer::choosing.key;
}

void ExportController::closeFile()
{
    processor.getPlayer().close();
    // Clearing the error stops the status from still showing the key of an earlier failed load.
    playerError.clear();
}

void ExportController::openDroppedFiles (const juce::StringArray& files)
{
    // Drops are ignored while a dialog is open, and of several dropped files only the first is
    // loaded.
    if (files.isEmpty() || chooserOpen)
        return;

    loadIntoPlayer (juce::File (files[0]));
}

void ExportController::cancelRender()
{
    // This only asks the job to stop; its state turns cancelled on its own thread, and
    // renderStatus lets the job go once it sees that.
    if (renderJob != nullptr)
        renderJob->cancel();
}

void ExportController::closeRender()
{
    // A running job is kept, so the page has to cancel it first.
    if (renderJob != nullptr && renderJob->getState() != FileRenderJob::State::running)
        discardRenderJob();
}

void ExportController::revealRenderedFile()
{
    if (renderJob == nullptr || renderJob->getState() != FileRenderJob::State::done)
        return;

    if (seams.revealFile)
        seams.revealFile (renderJob->getOutput());
    else
        renderJob->getOutput().revealToUser();
}

juce::var ExportController::renderStatus()
{
    // Read once: a cancel finishing between two reads would show as a failure for one event.
    const auto jobState = renderJob != nullptr ? renderJob->getState() : FileRenderJob::State::cancelled;

    // A cancelled job is released here, so this status and every later one carry no job until a
    // new export starts.
    if (renderJob != nullptr && jobState == FileRenderJob::State::cancelled)
        discardRenderJob();

    return renderJob != nullptr ? vr::renderJobAsVar (*renderJob, jobState) : juce::var();
}

juce::var ExportController::playerStatus() const
{
    return vr::playerAsVar (processor.getPlayer(), playerError);
}

void ExportController::loadIntoPlayer (const juce::File& file)
{
    // The folder is remembered even when the load fails, so the next dialog opens where the user
    // last looked.
    lastDirectory = file.getParentDirectory();
    playerError = FilePlayer::pageKeyOf (processor.getPlayer().load (file));
}

void ExportController::launchChooser (std::unique_ptr<juce::FileChooser>& slot, const DialogRequest& request, ChosenCallback onChosen)
{
    // The flag is set before the launch and cleared only by the callback, which a cancelled dialog
    // also reaches; a cancel delivers File(), whose empty path skips onChosen.
    chooserOpen = true;
    // Keeping the chooser in its slot holds it alive while the asynchronous dialog is open; a new
    // launch replaces the previous chooser.
    slot = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns);

    // The editor may close while the dialog is open.
    auto closeThenDeliver = [safeThis = juce::WeakReference<ExportController> (this), onChosen = std::move (onChosen)] (const juce::File& chosen) {
        if (safeThis == nullptr)
            return;

        safeThis->chooserOpen = false;

        if (chosen.getFullPathName().isNotEmpty())
            onChosen (chosen);
    };

    // A seam receives the same wrapped callback, so tests see the flag and the empty-file rule
    // just as the real dialog would.
    if (seams.launchChooser)
        seams.launchChooser (request, std::move (closeThenDeliver));
    else
        slot->launchAsync (request.flags, [closeThenDeliver] (const juce::FileChooser& chooser) { closeThenDeliver (chooser.getResult()); });
}

void ExportController::chooseExportDestination()
{
    const auto input = processor.getPlayer().getFile();

    // The save dialog proposes a WAV file beside the input; for example, take.flac gives "take
    // (Tolvane).wav" in the same folder.
    const DialogRequest request {
        vr::nativeText (vr::NativeText::saveProcessedRecording, vr::uiLanguage()),
        input.getSiblingFile (input.getFileNameWithoutExtension() + " (Tolvane).wav"),
        "*.wav",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
    };

    // The input is captured when the dialog opens, so the export renders the recording that was
    // loaded at that moment.
    launchChooser (exportChooser, request, [this, input] (const juce::File& chosen) { startExport (input, chosen); });
}

void ExportController::startExport (const juce::File& input, const juce::File& destination)
{
    // Any earlier job is stopped and released before the new one starts.
    discardRenderJob();
    renderJob = FileRenderJob::start (processor, input, destination);
}

void ExportController::discardRenderJob()
{
    // The job's destructor stops its thread, waiting at most 10 s.
    renderJob.reset();
}
