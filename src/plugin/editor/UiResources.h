// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// The page's files as the editor serves them to the web view, out of the embedded table TolvaneUi.
namespace vr
{
// The embedded resource behind a served path ("index.html", "juce/index.js"), or null.
[[nodiscard]] const char* uiResourceNameForPath (const juce::String& path);

// The MIME type chosen by the text after the path's last ".".
[[nodiscard]] juce::String uiMimeTypeForPath (const juce::String& path);

// Every ranged parameter's normalised default, keyed by id, in the processor's order.
[[nodiscard]] juce::String parameterDefaultsJson (const juce::AudioProcessor& processor);

// The web view's resource provider: "/" is the page, "defaults.json" and "parameters.json" are
// generated, every other path must be in the table exactly as written.
[[nodiscard]] std::optional<juce::WebBrowserComponent::Resource> provideUiResource (const juce::String& requestPath,
                                                                                    const juce::AudioProcessor& processor);

// The embedded manual with its language attribute set to the given language.
[[nodiscard]] juce::String manualHtmlFor (const juce::String& language);
} // namespace vr
