#pragma once

#include "EditorSeams.h"
#include "FileRenderJob.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PageWebView;

// The plug-in window: one web view showing the embedded page, bound to the parameters through
// the framework's relays, with the page's native functions, a 30 Hz status and meter timer, the
// stand-alone's file drops and dialogs. It draws nothing itself.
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

    void showDropHint (bool visible);
    void openDroppedFiles (const juce::StringArray& files);

    [[nodiscard]] juce::var uiStateAsVar() const;

    // The page's entry points, as the web view calls them; also the seam the tests call through.
    [[nodiscard]] juce::var callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments);

    // One tick's events; the timer sends them once the page is ready.
    [[nodiscard]] juce::var makeStatusEvent();
    [[nodiscard]] std::optional<juce::var> drainMeterEvent();

    [[nodiscard]] bool hasWebView() const noexcept { return browser != nullptr; }
    [[nodiscard]] bool isPageReady() const noexcept { return pageReady; }
    [[nodiscard]] bool isChooserOpen() const noexcept { return chooserOpen; }
    [[nodiscard]] const juce::String& getPlayerError() const noexcept { return playerError; }
    [[nodiscard]] const juce::File& getLastDirectory() const noexcept { return lastDirectory; }
    [[nodiscard]] FileRenderJob* getRenderJob() const noexcept { return renderJob.get(); }

    static constexpr int pageWidth = 960;
    static constexpr int pageHeight = 600;
    static constexpr int tickHz = 30;

private:
    using NativeCall = std::function<juce::var (const juce::Array<juce::var>&)>;

    void timerCallback() override;

    void createRelays();
    std::vector<std::pair<juce::Identifier, NativeCall>> makeNativeFunctions();
    juce::WebBrowserComponent::Options makeWebViewOptions();
    void createAttachments();
    void createFallbackView();
    void setUpWindowSize();
    void routeDropsIfStandalone();
    bool isStandalone() const noexcept;
    void emitEvent (const juce::Identifier& name, const juce::var& payload);
    void trace (const juce::String& line) const;

    // Native functions.
    juce::var uiReady();
    juce::var setUiMode (const juce::Array<juce::var>& arguments);
    juce::var selectPreset (const juce::Array<juce::var>& arguments);
    void openManual();
    juce::var exportFile();
    void closeRender();
    void revealRenderedFile();

    juce::var chooseFileToPlay();
    void chooseExportDestination();
    void launchChooser (std::unique_ptr<juce::FileChooser>& slot, const DialogRequest&, ChosenCallback);
    void loadIntoPlayer (const juce::File&);
    void startExport (const juce::File& input, const juce::File& destination);
    void discardRenderJob();

    TolvaneProcessor& processor;
    Seams seams;
    std::vector<std::pair<juce::Identifier, NativeCall>> nativeFunctions;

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
    std::vector<vr::dsp::RiderEngine::Observation> observationScratch;
    bool pageReady = false;
    juce::String playerError;
    std::unique_ptr<juce::FileChooser> openChooser;
    std::unique_ptr<juce::FileChooser> exportChooser;
    std::unique_ptr<FileRenderJob> renderJob;
    bool chooserOpen = false;
    juce::File lastDirectory { juce::File::getSpecialLocation (juce::File::userMusicDirectory) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
