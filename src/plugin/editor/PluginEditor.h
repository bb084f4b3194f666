// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "EditorSeams.h"
#include "ExportController.h"
#include "PageBridge.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

class PageWebView;

// The plug-in window: one web view showing the embedded page, bound to the parameters through the
// framework's relays, ticking the page bridge 30 times a second, taking the stand-alone's file
// drops; a short note where the system has no web view. It draws nothing itself. What the page
// calls and is sent lives in PageBridge, the files and the export in ExportController.
class TolvaneEditor final : public juce::AudioProcessorEditor,
                            public juce::FileDragAndDropTarget,
                            private juce::Timer
{
public:
    using Seams = TolvaneEditorSeams;
    using DialogRequest = TolvaneEditorSeams::DialogRequest;
    using ChosenCallback = TolvaneEditorSeams::ChosenCallback;

    explicit TolvaneEditor (TolvaneProcessor&);
    TolvaneEditor (TolvaneProcessor&, Seams);
    ~TolvaneEditor() override;

    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // What a drop onto the window (or, through the helper, onto the web view) opens: the first
    // file, into the stand-alone's player.
    void openDroppedFiles (const juce::StringArray& files);

    [[nodiscard]] PageBridge& getPageBridge() noexcept { return bridge; }
    [[nodiscard]] ExportController& getExports() noexcept { return exports; }
    [[nodiscard]] bool hasWebView() const noexcept { return browser != nullptr; }

    static constexpr int pageWidth = 960;
    static constexpr int pageHeight = 600;
    static constexpr int tickHz = 30;

private:
    void timerCallback() override;

    void createRelays();
    juce::WebBrowserComponent::Options makeWebViewOptions();
    void createAttachments();
    void createFallbackView();
    void setUpWindowSize();
    void routeDropsIfStandalone();

    TolvaneProcessor& processor;
    Seams seams;
    ExportController exports;
    PageBridge bridge;

    // One relay per parameter, by kind, in the parameter table's order.
    std::vector<std::unique_ptr<juce::WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> toggleRelays;
    std::vector<std::unique_ptr<juce::WebComboBoxRelay>> comboRelays;
    std::unique_ptr<juce::Label> webViewMissingLabel;
    std::unique_ptr<juce::HyperlinkButton> webViewDownloadLink;
    std::unique_ptr<PageWebView> browser;
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
