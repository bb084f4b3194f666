// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace vr
{
// The few words the editor shows outside the page, where help.js cannot reach them: the note for a
// system without a web view and the titles of the stand-alone's file dialogs, in the page's three
// languages.
enum class NativeText
{
    webViewMissing,
    howToInstallWebView,
    openRecording,
    saveProcessedRecording
};

// language as vr::uiLanguage() gives it ("cs", "es", else English).
[[nodiscard]] juce::String nativeText (NativeText text, const juce::String& language);
} // namespace vr
