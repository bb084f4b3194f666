// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What tests and diagnostics put in place of the real thing around the editor. The defaults give
// the real editor: the system web view, the system's file dialogs, browser and file manager.
struct TolvaneEditorSeams
{
    // What a file dialog was asked to show.
    struct DialogRequest
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        int flags = 0;
    };

    // Gets the chosen file, or File() when the dialog was cancelled.
    using ChosenCallback = std::function<void (const juce::File&)>;

    bool createWebView = true;
    // Shows a file dialog; by default the chooser's own asynchronous launch.
    std::function<void (const DialogRequest&, ChosenCallback)> launchChooser;
    // Opens an address in the desktop's browser; by default the framework's launcher.
    std::function<void (const juce::URL&)> openInBrowser;
    // The running program or plug-in library, beside which the release archive's manual is looked
    // for; by default the framework's currentExecutableFile.
    juce::File programFile;
    // Shows a file in the file manager; by default juce::File::revealToUser.
    std::function<void (const juce::File&)> revealFile;
    // Sees every resource request, native call and event, one line each.
    std::function<void (const juce::String&)> trace;
};
