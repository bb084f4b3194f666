// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "EditorSeams.h"
#include "ExportController.h"
#include "PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The page's side of the editor: the native functions the page calls and the events it is sent.
// The editor gives it the web view's options to fill and a way to send; the tests call it directly.
// Message thread only.
class PageBridge
{
public:
    // Sends an event to the page.
    using Emit = std::function<void (const juce::Identifier& name, const juce::var& payload)>;

    PageBridge (TolvaneProcessor&, ExportController&, const TolvaneEditorSeams&, Emit emit, std::function<void()> onPageReady);

    // The web view's options with every native function added.
    [[nodiscard]] juce::WebBrowserComponent::Options withNativeFunctions (juce::WebBrowserComponent::Options options);

    // A native function by its name, as the web view calls it.
    [[nodiscard]] juce::var callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments);

    [[nodiscard]] juce::var uiStateAsVar() const;
    [[nodiscard]] juce::var makeStatusEvent();
    [[nodiscard]] std::optional<juce::var> drainMeterEvent();

    // One tick once the page is ready: the status event, and a meter frame when there is one.
    void tick();
    void showDropHint (bool visible);

    [[nodiscard]] bool isPageReady() const noexcept { return pageReady; }
    [[nodiscard]] bool isStandalone() const noexcept;
    // "vst3", "lv2" or "standalone", for the page's words that differ by host.
    [[nodiscard]] const char* formatName() const noexcept;

    void trace (const juce::String& line) const;

private:
    using NativeCall = std::function<juce::var (const juce::Array<juce::var>&)>;

    [[nodiscard]] std::vector<std::pair<juce::Identifier, NativeCall>> makeNativeFunctions();
    void emitEvent (const juce::Identifier& name, const juce::var& payload);

    juce::var uiReady();
    juce::var setUiMode (const juce::Array<juce::var>& arguments);
    juce::var selectPreset (const juce::Array<juce::var>& arguments);
    void openManual();

    TolvaneProcessor& processor;
    ExportController& exports;
    const TolvaneEditorSeams& seams;
    Emit emit;
    std::function<void()> onPageReady;
    std::vector<std::pair<juce::Identifier, NativeCall>> nativeFunctions;
    std::vector<vr::dsp::RiderEngine::Observation> observationScratch;
    bool pageReady = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageBridge)
};
