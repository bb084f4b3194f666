// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginEditor.h"

#include "NativeTexts.h"
#include "PageWebView.h"
#include "ParameterTable.h"
#include "UiLanguage.h"
#include "UiResources.h"

namespace
{
// The page linked from the fallback view that explains how to install the system web view.
constexpr const char* webViewInstallAddress = "https://packages.debian.org/search?keywords=libwebkit2gtk-4.1-0";

juce::String originOf (const juce::String& address)
{
    const auto schemeEnd = address.indexOf ("://");
    if (schemeEnd < 0)
        return address;

    // The search starts past "://", so the separator's own slashes are skipped.
    const auto pathStart = address.indexOf (schemeEnd + 3, "/");
    return pathStart < 0 ? address : address.substring (0, pathStart);
}

// The parameter table and the processor's layout must agree on the ID; a mismatch is only caught
// by the debug assertion.
juce::RangedAudioParameter& parameterFor (TolvaneProcessor& processor, const char* id)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace

TolvaneEditor::TolvaneEditor (TolvaneProcessor& p) : TolvaneEditor (p, Seams {}) {}

// Members are built in declaration order: seams first, then exports and bridge, which take
// references to it. The emit callback checks browser because the bridge exists before any web view
// does, and there is none at all in the fallback view.
TolvaneEditor::TolvaneEditor (TolvaneProcessor& p, Seams seamsToUse)
    : juce::AudioProcessorEditor (p),
      processor (p),
      seams (std::move (seamsToUse)),
      exports (processor, seams),
      bridge (
          processor, exports, seams,
          [this] (const juce::Identifier& name, const juce::var& payload) {
              if (browser != nullptr)
                  browser->emitEventIfBrowserIsVisible (name, payload);
          },
          [this] { routeDropsIfStandalone(); })
{
    // Drops observations queued while no editor drained them, so the first meter frame covers
    // fresh audio only.
    processor.discardUnreadObservations();
    // The relays must exist before makeWebViewOptions collects their options and before
    // createAttachments binds them.
    createRelays();

    // When the seam turns off the web view, a library is missing or the options are unsupported,
    // browser stays null and the fallback view is built below.
    if (seams.createWebView && PageWebView::isSystemWebViewInstalled())
        if (auto options = makeWebViewOptions(); juce::WebBrowserComponent::areOptionsSupported (options))
            browser = std::make_unique<PageWebView> (options);

    // Runs again from uiReady's callback; setDropHandlers replaces both handlers, so the repeat is
    // harmless.
    routeDropsIfStandalone();
    // The attachments need only the relays and the parameters, so they are made with or without a
    // web view.
    createAttachments();

    if (browser != nullptr)
    {
        addAndMakeVisible (*browser);
        // The resource root is answered by provideUiResource, whose "/" maps to the page's index.
        browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }
    else
    {
        createFallbackView();
    }

    setUpWindowSize();

    // Only a web view has a page to tick.
    if (browser != nullptr)
        startTimerHz (tickHz);
}

TolvaneEditor::~TolvaneEditor()
{
    // The timer stops first, so no tick reaches members that are being destroyed.
    stopTimer();

    // The rest goes in reverse member order: the attachments before the web view, the relays after
    // it, and the export job last.
}

//==============================================================================
void TolvaneEditor::createRelays()
{
    // Each relay is appended to its kind's vector, so a relay's position there equals the number
    // of earlier specs of the same kind.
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

juce::WebBrowserComponent::Options TolvaneEditor::makeWebViewOptions()
{
    // Native integration must be on, or neither the native functions nor the relays can talk to
    // the page.
    auto options = bridge.withNativeFunctions (juce::WebBrowserComponent::Options {}.withNativeIntegrationEnabled());

    // Each request is traced with the served MIME type or "none". The root's origin is passed as
    // the allowed origin.
    options = options.withResourceProvider ([this] (const juce::String& path) {
        auto resource = vr::provideUiResource (path, processor);
        bridge.trace ("resource " + path + " " + (resource.has_value() ? resource->mimeType : juce::String ("none")));
        return resource;
    },
                                            originOf (juce::WebBrowserComponent::getResourceProviderRoot()));

    // Each relay adds its own options, which the page needs to reach that parameter.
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

// The note and the link text follow the interface language.
void TolvaneEditor::createFallbackView()
{
    const auto language = vr::uiLanguage();

    webViewMissingLabel = std::make_unique<juce::Label>();
    webViewMissingLabel->setJustificationType (juce::Justification::centred);
    webViewMissingLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xFFF4EFE5));
    webViewMissingLabel->setColour (juce::Label::textColourId, juce::Colour (0xFF191713));
    webViewMissingLabel->setFont (juce::FontOptions (17.0f));
    webViewMissingLabel->setText (vr::nativeText (vr::NativeText::webViewMissing, language), juce::dontSendNotification);

    webViewDownloadLink = std::make_unique<juce::HyperlinkButton> (
        vr::nativeText (vr::NativeText::howToInstallWebView, language),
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
        // 960 by 600 is a ratio of 1.6, and both the 480×300 minimum and the 1920×1200 maximum
        // keep that ratio.
        sizeLimits->setSizeLimits (480, 300, 1920, 1200);
        sizeLimits->setFixedAspectRatio (static_cast<double> (pageWidth) / pageHeight);
    }

    setSize (pageWidth, pageHeight);
}

// Only the stand-alone hands drops to the web view. Without handlers, PageWebView refuses drags,
// so plug-in formats take no files over the page.
void TolvaneEditor::routeDropsIfStandalone()
{
    if (browser == nullptr || ! bridge.isStandalone())
        return;

    // The web view is a member, destroyed before the bridge and the files its handlers reach.
    browser->setDropHandlers ([this] (const juce::StringArray& files) { openDroppedFiles (files); },
                              [this] (bool visible) { bridge.showDropHint (visible); });
}

// The web view fills the editor when there is one. Otherwise the note fills it and the link sits
// 24 px below the centre, 28 px tall; at 960×600 that is y = 324.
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

void TolvaneEditor::timerCallback()
{
    bridge.tick();
}

//==============================================================================
bool TolvaneEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the stand-alone's player can open a file, so plug-in formats refuse every drag.
    return ! files.isEmpty() && bridge.isStandalone();
}

void TolvaneEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    bridge.showDropHint (true);
}

void TolvaneEditor::fileDragExit (const juce::StringArray&)
{
    bridge.showDropHint (false);
}

void TolvaneEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // The hint is hidden before the files are opened.
    bridge.showDropHint (false);
    openDroppedFiles (files);
}

// The check is repeated because the method is public and the web view's drop handler also reaches
// it.
void TolvaneEditor::openDroppedFiles (const juce::StringArray& files)
{
    if (bridge.isStandalone())
        exports.openDroppedFiles (files);
}
