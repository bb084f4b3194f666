// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PageBridge.h"

#include "EditorEvents.h"
#include "ManualFile.h"
#include "PageProtocol.h"
#include "UiLanguage.h"
#include "UiResources.h"

using namespace vr::page;

namespace
{
// Renders the value as single-line JSON, so each traced event stays on one trace line.
juce::String describeForTrace (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}
} // namespace

// The native-function table is built once here, so withNativeFunctions and callNativeFunction
// share the same handlers. The scratch buffer is sized to the processor's observation capacity, so
// drainMeterEvent copies into it without allocating on each tick.
PageBridge::PageBridge (TolvaneProcessor& p, ExportController& e, const TolvaneEditorSeams& s, Emit emitToPage,
                        std::function<void()> whenPageReady)
    : processor (p), exports (e), seams (s), emit (std::move (emitToPage)), onPageReady (std::move (whenPageReady))
{
    // The handlers capture this, so the bridge has to outlive the web view that calls them.
    nativeFunctions = makeNativeFunctions();
    // With a capacity of zero the scratch stays empty, and drainMeterEvent then never yields a
    // meter event.
    observationScratch.resize (TolvaneProcessor::observationCapacity);
}

// Each entry pairs a page-side name with a handler. Action-only handlers return an empty var, so
// the page's call resolves with nothing. Handlers that change the UI state return the fresh state,
// so the page can redraw from the reply alone.
std::vector<std::pair<juce::Identifier, PageBridge::NativeCall>> PageBridge::makeNativeFunctions()
{
    using Args = const juce::Array<juce::var>&;
    // The empty var that every action-only handler returns.
    const juce::var nothing;
    // Taken once as a reference and captured by the player handlers, so the processor's player has
    // to live as long as the bridge.
    auto& player = processor.getPlayer();

    return {
        { native::uiReady.key, [this] (Args) { return uiReady(); } },
        { native::learnTarget.key, [this, nothing] (Args) { processor.requestLearn(); return nothing; } },
        { native::cancelLearn.key, [this, nothing] (Args) { processor.requestLearnCancel(); return nothing; } },
        { native::getUiState.key, [this] (Args) { return uiStateAsVar(); } },
        { native::setUiMode.key, [this] (Args a) { return setUiMode (a); } },
        { native::selectPreset.key, [this] (Args a) { return selectPreset (a); } },
        { native::openManual.key, [this, nothing] (Args) { openManual(); return nothing; } },
        { native::openFile.key, [this] (Args) { return exports.chooseFileToPlay(); } },
        { native::closeFile.key, [this, nothing] (Args) { exports.closeFile(); return nothing; } },
        { native::play.key, [&player, nothing] (Args) { player.play(); return nothing; } },
        { native::pause.key, [&player, nothing] (Args) { player.pause(); return nothing; } },
        { native::seek.key, [&player, nothing] (Args a) {
             // With no argument the call is ignored. Only the first argument is read, through
             // var's conversion to double. Extra arguments are dropped.
             if (! a.isEmpty())
                 player.seek (static_cast<double> (a[0]));
             return nothing;
         } },
        { native::setLoop.key, [&player, nothing] (Args a) {
             // The first argument goes through var's conversion to bool, so 0 turns looping off
             // and 1 turns it on.
             if (! a.isEmpty())
                 player.setLoop (static_cast<bool> (a[0]));
             return nothing;
         } },
        { native::exportFile.key, [this] (Args) { return exports.exportFile(); } },
        { native::cancelRender.key, [this, nothing] (Args) { exports.cancelRender(); return nothing; } },
        { native::closeRender.key, [this, nothing] (Args) { exports.closeRender(); return nothing; } },
        { native::revealRenderedFile.key, [this, nothing] (Args) { exports.revealRenderedFile(); return nothing; } },
    };
}

// Options are immutable values: each withNativeFunction returns a new set, so the result is
// reassigned on every pass.
juce::WebBrowserComponent::Options PageBridge::withNativeFunctions (juce::WebBrowserComponent::Options options)
{
    for (const auto& [name, call] : nativeFunctions)
    {
        // The name and the handler are copied into the wrapper, so each registered function owns
        // what it calls.
        options = options.withNativeFunction (name, [this, name = name, call = call] (const juce::Array<juce::var>& arguments,
                                                                                      juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            trace ("call " + name.toString());
            // The completion runs straight away with the handler's result, so the page's promise
            // resolves within the same call.
            completion (call (arguments));
        });
    }

    return options;
}

// A linear search by name over the same table the web view uses, for calls made without the page.
// An unknown name trips a debug assertion and returns an undefined var.
juce::var PageBridge::callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments)
{
    for (const auto& [functionName, call] : nativeFunctions)
        if (functionName.toString() == name)
            return call (arguments);

    jassertfalse;
    return {};
}

// Any other wrapper type yields an empty string.
const char* PageBridge::formatName() const noexcept
{
    using Processor = juce::AudioProcessor;

    if (processor.wrapperType == Processor::wrapperType_VST3)
        return "vst3";

    if (processor.wrapperType == Processor::wrapperType_LV2)
        return "lv2";

    return processor.wrapperType == Processor::wrapperType_Standalone ? "standalone" : "";
}

bool PageBridge::isStandalone() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// The page calls this once its scripts are loaded. pageReady is set before the callback runs, so
// tick and showDropHint start sending from here on. Each further call runs the callback again.
juce::var PageBridge::uiReady()
{
    pageReady = true;

    if (onPageReady)
        onPageReady();

    return {};
}

juce::var PageBridge::setUiMode (const juce::Array<juce::var>& arguments)
{
    if (! arguments.isEmpty())
    {
        // Any value other than exactly "advanced" is stored as "simple", so the tree only ever
        // holds those two. The nullptr means no undo manager records the change.
        const auto mode = arguments[0].toString() == "advanced" ? "advanced" : "simple";
        processor.getValueTreeState().state.setProperty (TolvaneProcessor::uiModeProperty, mode, nullptr);
    }

    return uiStateAsVar();
}

juce::var PageBridge::selectPreset (const juce::Array<juce::var>& arguments)
{
    if (! arguments.isEmpty())
    {
        // The page's index is passed straight through, so an argument of 2 selects program 2.
        processor.setCurrentProgram (static_cast<int> (arguments[0]));
        // Tells the host the program changed, so its own preset display follows.
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails {}.withProgramChanged (true));
    }

    return uiStateAsVar();
}

// An empty embedded manual means there is nothing to open, and the method returns without writing
// anything.
void PageBridge::openManual()
{
    const auto html = vr::manualHtmlFor (vr::uiLanguage());

    if (html.isEmpty())
        return;

    // A default File means no folder took the copy.
    auto manual = vr::writeManualFile (html, vr::manualFolders());

    // No folder of the user's can be written: the copy the release archive ships (in the browser's
    // language rather than the editor's) is better than nothing.
    if (manual == juce::File())
        manual = vr::shippedManualFor (seams.programFile != juce::File()
                                           ? seams.programFile
                                           : juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    if (manual == juce::File())
        return;

    // A URL built from a local file, which the browser opens as a file address.
    const juce::URL address (manual);

    // When the seam supplies openInBrowser, it receives the address instead of the system's
    // default browser being launched.
    if (seams.openInBrowser)
        seams.openInBrowser (address);
    else
        address.launchInDefaultBrowser();
}

// The same object answers getUiState, setUiMode and selectPreset. "preset" is the current program
// index, which the page looks up in "presets".
juce::var PageBridge::uiStateAsVar() const
{
    juce::Array<juce::var> presetNames;
    for (const auto& preset : processor.getPresets())
        presetNames.add (preset.name);

    const auto storedMode = processor.getValueTreeState().state.getProperty (TolvaneProcessor::uiModeProperty).toString();

    auto state = std::make_unique<juce::DynamicObject>();
    // The stored mode is normalised again here, so a tree loaded with any other value still
    // reports "simple".
    state->setProperty (uiState::uiMode.key, storedMode == "advanced" ? "advanced" : "simple");
    state->setProperty (uiState::language.key, vr::uiLanguage());
    state->setProperty (uiState::presets.key, presetNames);
    state->setProperty (uiState::preset.key, processor.getCurrentProgram());
    state->setProperty (uiState::standalone.key, isStandalone());
    state->setProperty (uiState::version.key, JucePlugin_VersionString); // the project's version, from CMake
    // The platform is always reported as "linux".
    state->setProperty (uiState::platform.key, "linux");
    state->setProperty (uiState::format.key, formatName());
    // The var takes ownership of the reference-counted object released from the unique_ptr.
    return juce::var (state.release());
}

// Sent on every tick. Learning goes out as 1 or 0, and float values are widened to double. The
// player key is present only in the stand-alone, so in plug-in formats the page sees no player
// status at all.
juce::var PageBridge::makeStatusEvent()
{
    auto status = std::make_unique<juce::DynamicObject>();
    status->setProperty (status::learning.key, processor.isLearning() ? 1 : 0);
    status->setProperty (status::learnProgress.key, static_cast<double> (processor.getLearnProgress()));
    status->setProperty (status::learnCount.key, processor.getLearnCount());
    status->setProperty (status::learnedTarget.key, static_cast<double> (processor.getLastLearnedTarget()));
    status->setProperty (status::preset.key, processor.getCurrentProgram());
    status->setProperty (status::render.key, exports.renderStatus());

    if (isStandalone())
        status->setProperty (status::player.key, exports.playerStatus());

    return juce::var (status.release());
}

// Takes everything ready in the FIFO and copies its two blocks into one contiguous run. For
// example, with 8 slots, a start at 6 and 5 ready, slots 6–7 land in scratch[0..1] and slots 0–2
// in scratch[2..4]. The scoped read frees the slots when it ends at the return.
std::optional<juce::var> PageBridge::drainMeterEvent()
{
    auto& queue = processor.getObservationQueue();
    const auto ready = queue.getNumReady();

    // With nothing queued, no meter event is sent that tick.
    if (ready < 1 || observationScratch.empty())
        return std::nullopt;

    const auto& source = processor.getObservationBuffer();
    const auto scope = queue.read (ready);
    std::copy_n (source.begin() + scope.startIndex1, scope.blockSize1, observationScratch.begin());
    std::copy_n (source.begin() + scope.startIndex2, scope.blockSize2, observationScratch.begin() + scope.blockSize1);

    // All ready observations are folded into a single meter payload.
    return vr::foldObservations (observationScratch.data(), ready);
}

// Does nothing until uiReady has run. After that, the status event goes out first and then the
// meter event; the editor calls this 30 times a second.
void PageBridge::tick()
{
    if (! pageReady)
        return;

    emitEvent (event::status.key, makeStatusEvent());

    if (auto meter = drainMeterEvent())
        emitEvent (event::meter.key, *meter);
}

// The hint is sent only once the page is ready.
void PageBridge::showDropHint (bool visible)
{
    if (pageReady)
        emitEvent (event::fileDrag.key, visible);
}

void PageBridge::emitEvent (const juce::Identifier& name, const juce::var& payload)
{
    // The JSON rendering below is built only when a trace seam exists, so without tracing each
    // tick avoids serialising its payload.
    emit (name, payload);

    if (seams.trace)
        trace ("event " + name.toString() + " " + describeForTrace (payload));
}

// Without a trace seam this does nothing.
void PageBridge::trace (const juce::String& line) const
{
    if (seams.trace)
        seams.trace (line);
}
