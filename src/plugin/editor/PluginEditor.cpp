#include "PluginEditor.h"

#include "EditorEvents.h"
#include "ManualFile.h"
#include "PageWebView.h"
#include "ParameterTable.h"
#include "UiLanguage.h"
#include "UiResources.h"
#include "WebViewDrops.h"

namespace
{
constexpr const char* webViewInstallAddress = "https://packages.debian.org/search?keywords=libwebkit2gtk-4.1-0";

juce::String textFor (const juce::String& language, const char* cs, const char* es, const char* en)
{
    if (language == "cs") return juce::String::fromUTF8 (cs);
    if (language == "es") return juce::String::fromUTF8 (es);
    return juce::String::fromUTF8 (en);
}

juce::String originOf (const juce::String& address)
{
    const auto schemeEnd = address.indexOf ("://");
    if (schemeEnd < 0)
        return address;

    const auto pathStart = address.indexOf (schemeEnd + 3, "/");
    return pathStart < 0 ? address : address.substring (0, pathStart);
}

juce::String describeForTrace (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

juce::RangedAudioParameter& parameterFor (TolvaneProcessor& processor, const char* id)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace

TolvaneEditor::TolvaneEditor (TolvaneProcessor& p) : TolvaneEditor (p, Seams {}) {}

TolvaneEditor::TolvaneEditor (TolvaneProcessor& p, Seams seamsToUse)
    : juce::AudioProcessorEditor (p), processor (p), seams (std::move (seamsToUse))
{
    processor.discardUnreadObservations();
    createRelays();
    nativeFunctions = makeNativeFunctions();

    if (seams.createWebView && PageWebView::isSystemWebViewInstalled())
        if (auto options = makeWebViewOptions(); juce::WebBrowserComponent::areOptionsSupported (options))
            browser = std::make_unique<PageWebView> (options);

    routeDropsIfStandalone();
    createAttachments();

    if (browser != nullptr)
    {
        addAndMakeVisible (*browser);
        browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }
    else
    {
        createFallbackView();
    }

    observationScratch.resize (TolvaneProcessor::observationCapacity);
    setUpWindowSize();

    if (browser != nullptr)
        startTimerHz (tickHz);
}

TolvaneEditor::~TolvaneEditor()
{
    stopTimer();

    if (browser != nullptr)
        vr::stopRoutingWebViewFileDrops (*browser);

    // The job's private processor and thread go first; the rest follows in reverse member order,
    // which takes the attachments away before the web view and the relays after it.
    discardRenderJob();
}

//==============================================================================
void TolvaneEditor::createRelays()
{
    for (const auto& spec : vr::parameterTable)
    {
        switch (spec.kind)
        {
            case vr::ParameterSpec::Kind::number: sliderRelays.push_back (std::make_unique<juce::WebSliderRelay> (spec.id)); break;
            case vr::ParameterSpec::Kind::toggle: toggleRelays.push_back (std::make_unique<juce::WebToggleButtonRelay> (spec.id)); break;
            case vr::ParameterSpec::Kind::choice: comboRelays.push_back (std::make_unique<juce::WebComboBoxRelay> (spec.id)); break;
        }
    }
}

std::vector<std::pair<juce::Identifier, TolvaneEditor::NativeCall>> TolvaneEditor::makeNativeFunctions()
{
    using Args = const juce::Array<juce::var>&;
    const juce::var nothing;

    return {
        { "uiReady", [this] (Args) { return uiReady(); } },
        { "learnTarget", [this, nothing] (Args) { processor.requestLearn(); return nothing; } },
        { "cancelLearn", [this, nothing] (Args) { processor.requestLearnCancel(); return nothing; } },
        { "getUiState", [this] (Args) { return uiStateAsVar(); } },
        { "setUiMode", [this] (Args a) { return setUiMode (a); } },
        { "selectPreset", [this] (Args a) { return selectPreset (a); } },
        { "openManual", [this, nothing] (Args) { openManual(); return nothing; } },
        { "openFile", [this] (Args) { return chooseFileToPlay(); } },
        { "closeFile", [this, nothing] (Args)
          {
              processor.getPlayer().close();
              playerError.clear();
              return nothing;
          } },
        { "play", [this, nothing] (Args) { processor.getPlayer().play(); return nothing; } },
        { "pause", [this, nothing] (Args) { processor.getPlayer().pause(); return nothing; } },
        { "seek", [this, nothing] (Args a)
          {
              if (! a.isEmpty())
                  processor.getPlayer().seek (static_cast<double> (a[0]));
              return nothing;
          } },
        { "setLoop", [this, nothing] (Args a)
          {
              if (! a.isEmpty())
                  processor.getPlayer().setLoop (static_cast<bool> (a[0]));
              return nothing;
          } },
        { "exportFile", [this] (Args) { return exportFile(); } },
        { "cancelRender", [this, nothing] (Args)
          {
              if (renderJob != nullptr)
                  renderJob->cancel();
              return nothing;
          } },
        { "closeRender", [this, nothing] (Args) { closeRender(); return nothing; } },
        { "revealRenderedFile", [this, nothing] (Args) { revealRenderedFile(); return nothing; } },
    };
}

juce::WebBrowserComponent::Options TolvaneEditor::makeWebViewOptions()
{
    auto options = juce::WebBrowserComponent::Options {}.withNativeIntegrationEnabled();

    for (const auto& [name, call] : nativeFunctions)
    {
        options = options.withNativeFunction (name, [this, name = name, call = call] (const juce::Array<juce::var>& arguments,
                                                                                  juce::WebBrowserComponent::NativeFunctionCompletion completion)
        {
            trace ("call " + name.toString());
            completion (call (arguments));
        });
    }

    options = options.withResourceProvider ([this] (const juce::String& path)
    {
        auto resource = vr::provideUiResource (path, processor);
        trace ("resource " + path + " " + (resource.has_value() ? resource->mimeType : juce::String ("none")));
        return resource;
    },
    originOf (juce::WebBrowserComponent::getResourceProviderRoot()));

    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom (*relay);

    for (auto& relay : toggleRelays)
        options = options.withOptionsFrom (*relay);

    for (auto& relay : comboRelays)
        options = options.withOptionsFrom (*relay);

    return options;
}

void TolvaneEditor::createAttachments()
{
    // The relays were made in the table's order, kind by kind.
    for (const auto& spec : vr::parameterTable)
    {
        auto& parameter = parameterFor (processor, spec.id);

        switch (spec.kind)
        {
            case vr::ParameterSpec::Kind::number:
                sliderAttachments.push_back (std::make_unique<juce::WebSliderParameterAttachment> (
                    parameter, *sliderRelays[sliderAttachments.size()], nullptr));
                break;
            case vr::ParameterSpec::Kind::toggle:
                toggleAttachments.push_back (std::make_unique<juce::WebToggleButtonParameterAttachment> (
                    parameter, *toggleRelays[toggleAttachments.size()], nullptr));
                break;
            case vr::ParameterSpec::Kind::choice:
                comboAttachments.push_back (std::make_unique<juce::WebComboBoxParameterAttachment> (
                    parameter, *comboRelays[comboAttachments.size()], nullptr));
                break;
        }
    }
}

void TolvaneEditor::createFallbackView()
{
    const auto language = vr::uiLanguage();

    webViewMissingLabel = std::make_unique<juce::Label>();
    webViewMissingLabel->setJustificationType (juce::Justification::centred);
    webViewMissingLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xFFF4EFE5));
    webViewMissingLabel->setColour (juce::Label::textColourId, juce::Colour (0xFF191713));
    webViewMissingLabel->setFont (juce::FontOptions (17.0f));
    webViewMissingLabel->setText (textFor (language,
        "Tolvane potřebuje WebKitGTK (balíček libwebkit2gtk-4.1-0).\n\nNainstaluj ho a otevři plugin znovu.",
        "Tolvane necesita WebKitGTK (el paquete libwebkit2gtk-4.1-0).\n\nInstálalo y vuelve a abrir el plugin.",
        "Tolvane needs WebKitGTK (the package libwebkit2gtk-4.1-0).\n\nInstall it, then reopen the plugin."),
        juce::dontSendNotification);

    webViewDownloadLink = std::make_unique<juce::HyperlinkButton> (
        textFor (language, "Jak nainstalovat WebKitGTK", "Cómo instalar WebKitGTK", "How to install WebKitGTK"),
        juce::URL (webViewInstallAddress));
    webViewDownloadLink->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xFFB0632B));

    addAndMakeVisible (*webViewMissingLabel);
    addAndMakeVisible (*webViewDownloadLink);
}

void TolvaneEditor::setUpWindowSize()
{
    setResizable (true, true);

    if (auto* sizeLimits = getConstrainer())
    {
        sizeLimits->setSizeLimits (480, 300, 1920, 1200);
        sizeLimits->setFixedAspectRatio (static_cast<double> (pageWidth) / pageHeight);
    }

    setSize (pageWidth, pageHeight);
}

bool TolvaneEditor::isStandalone() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void TolvaneEditor::routeDropsIfStandalone()
{
    if (browser == nullptr || ! isStandalone())
        return;

    juce::Component::SafePointer<TolvaneEditor> safeThis (this);
    vr::routeWebViewFileDropsTo (*browser,
        [safeThis] (const juce::StringArray& files) { if (safeThis != nullptr) safeThis->openDroppedFiles (files); },
        [safeThis] (bool visible) { if (safeThis != nullptr) safeThis->showDropHint (visible); });
}

void TolvaneEditor::resized()
{
    if (browser != nullptr)
    {
        browser->setBounds (getLocalBounds());
        return;
    }

    if (webViewMissingLabel != nullptr)
    {
        webViewMissingLabel->setBounds (getLocalBounds());
        webViewDownloadLink->setBounds (0, getHeight() / 2 + 24, getWidth(), 28);
    }
}

//==============================================================================
juce::var TolvaneEditor::callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
{
    for (const auto& [functionName, call] : nativeFunctions)
        if (functionName.toString() == name)
            return call (arguments);

    jassertfalse;
    return {};
}

juce::var TolvaneEditor::uiReady()
{
    pageReady = true;
    routeDropsIfStandalone();
    return {};
}

juce::var TolvaneEditor::setUiMode (const juce::Array<juce::var>& arguments)
{
    if (! arguments.isEmpty())
    {
        const auto mode = arguments[0].toString() == "advanced" ? "advanced" : "simple";
        processor.getValueTreeState().state.setProperty (TolvaneProcessor::uiModeProperty, mode, nullptr);
    }

    return uiStateAsVar();
}

juce::var TolvaneEditor::selectPreset (const juce::Array<juce::var>& arguments)
{
    if (! arguments.isEmpty())
    {
        processor.setCurrentProgram (static_cast<int> (arguments[0]));
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withProgramChanged (true));
    }

    return uiStateAsVar();
}

void TolvaneEditor::openManual()
{
    const auto html = vr::manualHtmlFor (vr::uiLanguage());

    if (html.isEmpty())
        return;

    auto manual = vr::writeManualFile (html, vr::manualFolders());

    // No folder of the user's can be written: the copy the release archive ships (in the browser's
    // language rather than the editor's) is better than nothing.
    if (manual == juce::File())
        manual = vr::shippedManualFor (seams.programFile != juce::File()
                                           ? seams.programFile
                                           : juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    if (manual == juce::File())
        return;

    const juce::URL address (manual);

    if (seams.openInBrowser)
        seams.openInBrowser (address);
    else
        address.launchInDefaultBrowser();
}

juce::var TolvaneEditor::exportFile()
{
    if (! processor.getPlayer().isLoaded())
        return "nofile";

    if (chooserOpen)
        return "busy";

    if (renderJob != nullptr)
    {
        if (renderJob->getState() == FileRenderJob::State::running)
            return "busy";

        discardRenderJob();
    }

    chooseExportDestination();
    return "choosing";
}

void TolvaneEditor::closeRender()
{
    if (renderJob != nullptr && renderJob->getState() != FileRenderJob::State::running)
        discardRenderJob();
}

void TolvaneEditor::revealRenderedFile()
{
    if (renderJob == nullptr || renderJob->getState() != FileRenderJob::State::done)
        return;

    if (seams.revealFile)
        seams.revealFile (renderJob->getOutput());
    else
        renderJob->getOutput().revealToUser();
}

void TolvaneEditor::discardRenderJob()
{
    // The job's destructor stops its thread, waiting at most 10 s.
    renderJob.reset();
}

//==============================================================================
juce::var TolvaneEditor::uiStateAsVar() const
{
    juce::Array<juce::var> presetNames;
    for (const auto& preset : processor.getPresets())
        presetNames.add (preset.name);

    const auto storedMode = processor.getValueTreeState().state.getProperty (TolvaneProcessor::uiModeProperty).toString();

    auto state = std::make_unique<juce::DynamicObject>();
    state->setProperty ("uiMode", storedMode == "advanced" ? "advanced" : "simple");
    state->setProperty ("language", vr::uiLanguage());
    state->setProperty ("presets", presetNames);
    state->setProperty ("preset", processor.getCurrentProgram());
    state->setProperty ("standalone", isStandalone());
    state->setProperty ("version", JucePlugin_VersionString); // the project's version, from CMake
    state->setProperty ("platform", "linux");
    return juce::var (state.release());
}

juce::var TolvaneEditor::makeStatusEvent()
{
    // Read once: a cancel finishing between two reads would show as a failure for one event.
    const auto jobState = renderJob != nullptr ? renderJob->getState() : FileRenderJob::State::cancelled;

    if (renderJob != nullptr && jobState == FileRenderJob::State::cancelled)
        discardRenderJob();

    auto status = std::make_unique<juce::DynamicObject>();
    status->setProperty ("ls", processor.isLearning() ? 1 : 0);
    status->setProperty ("lp", static_cast<double> (processor.getLearnProgress()));
    status->setProperty ("ln", processor.getLearnCount());
    status->setProperty ("lv", static_cast<double> (processor.getLastLearnedTarget()));
    status->setProperty ("pi", processor.getCurrentProgram());
    status->setProperty ("ren", renderJob != nullptr ? vr::renderJobAsVar (*renderJob, jobState) : juce::var());

    if (isStandalone())
        status->setProperty ("pl", vr::playerAsVar (processor.getPlayer(), playerError));

    return juce::var (status.release());
}

std::optional<juce::var> TolvaneEditor::drainMeterEvent()
{
    auto& queue = processor.getObservationQueue();
    const auto ready = queue.getNumReady();

    if (ready < 1 || observationScratch.empty())
        return std::nullopt;

    const auto& source = processor.getObservationBuffer();
    const auto scope = queue.read (ready);
    std::copy_n (source.begin() + scope.startIndex1, scope.blockSize1, observationScratch.begin());
    std::copy_n (source.begin() + scope.startIndex2, scope.blockSize2, observationScratch.begin() + scope.blockSize1);

    return vr::foldObservations (observationScratch.data(), ready);
}

void TolvaneEditor::timerCallback()
{
    if (! pageReady)
        return;

    emitEvent ("status", makeStatusEvent());

    if (auto meter = drainMeterEvent())
        emitEvent ("meter", *meter);
}

void TolvaneEditor::emitEvent (const juce::Identifier& name, const juce::var& payload)
{
    if (browser != nullptr)
        browser->emitEventIfBrowserIsVisible (name, payload);

    if (seams.trace)
        trace ("event " + name.toString() + " " + describeForTrace (payload));
}

void TolvaneEditor::trace (const juce::String& line) const
{
    if (seams.trace)
        seams.trace (line);
}

//==============================================================================
bool TolvaneEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && isStandalone();
}

void TolvaneEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    showDropHint (true);
}

void TolvaneEditor::fileDragExit (const juce::StringArray&)
{
    showDropHint (false);
}

void TolvaneEditor::filesDropped (const juce::StringArray& files, int, int)
{
    showDropHint (false);
    openDroppedFiles (files);
}

void TolvaneEditor::showDropHint (bool visible)
{
    if (pageReady && (browser != nullptr || seams.trace))
        emitEvent ("fileDrag", visible);
}

void TolvaneEditor::openDroppedFiles (const juce::StringArray& files)
{
    if (! isStandalone() || files.isEmpty() || chooserOpen)
        return;

    loadIntoPlayer (juce::File (files[0]));
}

void TolvaneEditor::loadIntoPlayer (const juce::File& file)
{
    lastDirectory = file.getParentDirectory();
    playerError = FilePlayer::pageKeyOf (processor.getPlayer().load (file));
}

//==============================================================================
void TolvaneEditor::launchChooser (std::unique_ptr<juce::FileChooser>& slot, const DialogRequest& request, ChosenCallback onChosen)
{
    chooserOpen = true;
    slot = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns);

    juce::Component::SafePointer<TolvaneEditor> safeThis (this);
    auto closeThenDeliver = [safeThis, onChosen = std::move (onChosen)] (const juce::File& chosen)
    {
        if (safeThis == nullptr)
            return;

        safeThis->chooserOpen = false;

        if (chosen.getFullPathName().isNotEmpty())
            onChosen (chosen);
    };

    if (seams.launchChooser)
        seams.launchChooser (request, std::move (closeThenDeliver));
    else
        slot->launchAsync (request.flags, [closeThenDeliver] (const juce::FileChooser& chooser) { closeThenDeliver (chooser.getResult()); });
}

juce::var TolvaneEditor::chooseFileToPlay()
{
    if (chooserOpen)
        return "busy";

    const DialogRequest request {
        textFor (vr::uiLanguage(), "Otevřít nahrávku", "Abrir una grabación", "Open a recording"),
        lastDirectory,
        "*.wav;*.aif;*.aiff;*.flac",
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
    };

    launchChooser (openChooser, request, [this] (const juce::File& chosen) { loadIntoPlayer (chosen); });
    return "choosing";
}

void TolvaneEditor::chooseExportDestination()
{
    const auto input = processor.getPlayer().getFile();

    const DialogRequest request {
        textFor (vr::uiLanguage(), "Kam uložit zpracovanou nahrávku", "Guardar la grabación procesada",
                 "Save the processed recording"),
        input.getSiblingFile (input.getFileNameWithoutExtension() + " (Tolvane).wav"),
        "*.wav",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
    };

    launchChooser (exportChooser, request, [this, input] (const juce::File& chosen) { startExport (input, chosen); });
}

void TolvaneEditor::startExport (const juce::File& input, const juce::File& destination)
{
    discardRenderJob();
    renderJob = FileRenderJob::start (processor, input, destination);
}
