// SPDX-License-Identifier: AGPL-3.0-or-later
#include "AudioFileFixtures.h"
#include "EditorEvents.h"
#include "ParameterIds.h"
#include "PluginEditor.h"
#include "ProcessorHarness.h"
#include "ScopedEnvironment.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// The editor's bridge to the page, driven through its native-function seam without a web view:
// the same calls the page makes, their effects on the processor, the player and the export job,
// and the events the timer would send.
namespace
{
// One dialog the editor asked for, kept so a test can answer it later. The request holds the
// title, start file, patterns and flags. Calling choose with a file finishes it as a user would,
// and calling it with an empty File cancels it.
struct OpenDialog
{
    TolvaneEditor::DialogRequest request;
    TolvaneEditor::ChosenCallback choose;
};

// A processor in the wrapper the test asks for, and an editor on it with recorded dialogs,
// browser launches, reveals and events.
struct EditorRig
{
    // setTypeOfNextNewPlugin is read when a processor is constructed, so it is set just before
    // make_unique. It is put back to undefined right after, so later processors in the same run
    // are not built under this wrapper.
    explicit EditorRig (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = std::make_unique<TolvaneProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        // Sets rate and block size, then prepares, so the processor runs at 48 kHz with 512-sample
        // blocks before the editor is built on it. The takes written below use the same rate.
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        // The seams replace every outside effect. No web view is made, the chooser only records
        // its request, browser and reveal calls only record their files, and the trace keeps only
        // lines beginning with "event ".
        TolvaneEditor::Seams seams;
        seams.createWebView = false;
        seams.launchChooser = [this] (const TolvaneEditor::DialogRequest& request, TolvaneEditor::ChosenCallback choose) { dialogs.push_back ({ request, std::move (choose) }); };
        seams.openInBrowser = [this] (const juce::URL& url) { opened.add (url.getLocalFile()); };
        seams.revealFile = [this] (const juce::File& file) { revealed.add (file); };
        // The program file lies under archive/ in the scratch folder. The manual test can then put
        // an archive copy of the manual at archive/, beside the bundle folder.
        seams.programFile = scratch.file ("archive/Tolvane.vst3/Contents/x86_64-linux/Tolvane.so");
        // Keeping only event lines lets a test compare the exact sequence of events the page would
        // receive.
        seams.trace = [this] (const juce::String& line) { if (line.startsWith ("event ")) events.add (line); };
        editor = std::make_unique<TolvaneEditor> (*processor, std::move (seams));
    }

    // The editor is built on the processor, so it is destroyed first. The processor's resources
    // are released only after the editor is gone.
    ~EditorRig()
    {
        editor.reset();
        processor->releaseResources();
    }

    // Calls a native function by name, exactly as the page would. It returns whatever the bridge
    // answers: a state object, a string such as "choosing", or void.
    juce::var call (const juce::String& name, const juce::Array<juce::var>& arguments = {})
    {
        return editor->getPageBridge().callNativeFunction (name, arguments);
    }

    // Writes a 24-bit WAV at 48 kHz with the same speech-like signal copied onto every channel.
    // The length is in samples, so the default 48000 is one second.
    juce::File writeTake (const juce::String& name, int channels = 1, int length = 48000)
    {
        const auto file = scratch.file (name);
        EXPECT_TRUE (vr::test::writeWav (file, std::vector<std::vector<float>> (static_cast<std::size_t> (channels), vr::test::speechLike (7, 48000.0, static_cast<std::size_t> (length))),
                                         48000.0, 24));
        return file;
    }

    // Loads through the drop path. ASSERT_TRUE in a void helper returns only from the helper, so a
    // failed load is reported but the calling test carries on.
    void loadTake (const juce::String& name = "take.wav", int length = 48000)
    {
        editor->openDroppedFiles ({ writeTake (name, 1, length).getFullPathName() });
        ASSERT_TRUE (processor->getPlayer().isLoaded());
    }

    // Builds on demand the status event that the timer would otherwise send.
    juce::var status() { return editor->getPageBridge().makeStatusEvent(); }

    // Declared first, so it is destroyed last, after the editor and processor that may still hold
    // files inside it.
    vr::test::ScratchFolder scratch;
    std::unique_ptr<TolvaneProcessor> processor;
    std::unique_ptr<TolvaneEditor> editor;
    // Grows by one for each chooser the editor launches, so tests answer the newest one with
    // dialogs.back().
    std::vector<OpenDialog> dialogs;
    juce::Array<juce::File> opened, revealed;
    juce::StringArray events;
};

// Reads the UI mode stored in the processor's value tree state, which is where setUiMode writes
// it.
juce::String storedUiMode (TolvaneProcessor& processor)
{
    return processor.getValueTreeState().state.getProperty (TolvaneProcessor::uiModeProperty).toString();
}
} // namespace

// The rig defaults to the standalone wrapper, so the state reports standalone true. The preset
// list is checked against the processor's presets by count and by the first name.
TEST (Editor, UiStateDescribesTheStandAloneOnLinux)
{
    EditorRig rig;
    const auto state = rig.editor->getPageBridge().uiStateAsVar();

    EXPECT_EQ (state["uiMode"].toString(), "simple");
    EXPECT_EQ (state["version"].toString(), "1.2.0");
    EXPECT_EQ (state["platform"].toString(), "linux");
    EXPECT_EQ (state["format"].toString(), "standalone");
    EXPECT_TRUE (static_cast<bool> (state["standalone"]));
    EXPECT_EQ (static_cast<int> (state["preset"]), rig.processor->getCurrentProgram());
    ASSERT_EQ (state["presets"].size(), static_cast<int> (rig.processor->getPresets().size()));
    EXPECT_EQ (state["presets"][0].toString(), rig.processor->getPresets().front().name);
}

// The cases run in order on one rig, so each expected value depends on the one before. An empty
// argument list leaves the previous "advanced". Anything other than the exact lowercase string
// stores "simple", including a capitalised word or a number.
TEST (Editor, SetUiModeStoresOnlyTheExactAdvancedAndTheRestAsSimple)
{
    struct Case
    {
        juce::Array<juce::var> arguments;
        const char* stored;
    };
    const Case cases[] = {
        { { "advanced" }, "advanced" },
        { {}, "advanced" }, // no argument: unchanged
        { { "Advanced" }, "simple" },
        { { "advanced" }, "advanced" },
        { { 1 }, "simple" },
        { { "expert" }, "simple" },
    };

    EditorRig rig;
    for (const auto& c : cases)
    {
        const auto state = rig.call ("setUiMode", c.arguments);
        EXPECT_EQ (storedUiMode (*rig.processor), c.stored);
        EXPECT_EQ (state["uiMode"].toString(), c.stored);
    }
}

// The index arrives as the string "2" and is still taken. The answer, the processor and the status
// field "pi" all agree. A call without arguments leaves the preset at 2.
TEST (Editor, SelectPresetTakesAStringIndexAndAnswersWithTheNewPreset)
{
    EditorRig rig;
    const auto state = rig.call ("selectPreset", { "2" });
    EXPECT_EQ (rig.processor->getCurrentProgram(), 2);
    EXPECT_EQ (static_cast<int> (state["preset"]), 2);
    EXPECT_EQ (static_cast<int> (rig.status()["pi"]), 2);

    const auto unchanged = rig.call ("selectPreset");
    EXPECT_EQ (static_cast<int> (unchanged["preset"]), 2);
}

// learnTarget answers void. The test runs one processBlock after each call before reading "ls": it
// is 1 after learn and 0 after cancel.
TEST (Editor, LearnCallsReachTheProcessor)
{
    EditorRig rig;
    EXPECT_TRUE (rig.call ("learnTarget").isVoid());
    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    juce::MidiBuffer midi;
    rig.processor->processBlock (block, midi);
    EXPECT_EQ (static_cast<int> (rig.status()["ls"]), 1);

    rig.call ("cancelLearn");
    rig.processor->processBlock (block, midi);
    EXPECT_EQ (static_cast<int> (rig.status()["ls"]), 0);
}

TEST (Editor, SeekIsClampedToTheLoadedFile)
{
    EditorRig rig;
    rig.loadTake();
    const auto duration = rig.processor->getPlayer().getDuration();

    struct Case
    {
        juce::var seconds;
        double expected;
    };
    // The seconds value is a var, so both numbers and a numeric string are tried. A seek to -3
    // lands at 0, 1e9 lands at the full duration, and "0.25" is taken as 0.25 seconds.
    for (const auto& c : { Case { -3, 0.0 }, Case { 1.0e9, duration }, Case { "0.25", 0.25 } })
    {
        rig.call ("seek", { c.seconds });
        EXPECT_DOUBLE_EQ (rig.processor->getPlayer().getPosition(), c.expected);
    }

    // A seek with no argument changes nothing, so the position stays at 0.25.
    rig.call ("seek");
    EXPECT_DOUBLE_EQ (rig.processor->getPlayer().getPosition(), 0.25);
}

// Reads the player object "pl": f is the file name, p playing, l loop, d the duration in seconds
// and e the error key. With nothing loaded, the name is empty and the duration 0. The one-second
// take gives d of 1.0.
TEST (Editor, PlayerCallsAndThePlayerObjectOfTheStatus)
{
    EditorRig rig;
    auto player = rig.status()["pl"];
    EXPECT_EQ (player["f"].toString(), "");
    EXPECT_EQ (static_cast<double> (player["d"]), 0.0);

    rig.loadTake ("Take 3.wav");
    rig.call ("setLoop", { true });
    rig.call ("play");
    player = rig.status()["pl"];
    EXPECT_EQ (player["f"].toString(), "Take 3.wav");
    EXPECT_TRUE (static_cast<bool> (player["p"]));
    EXPECT_TRUE (static_cast<bool> (player["l"]));
    EXPECT_DOUBLE_EQ (static_cast<double> (player["d"]), 1.0);
    EXPECT_EQ (player["e"].toString(), "");

    rig.call ("pause");
    rig.call ("closeFile");
    player = rig.status()["pl"];
    EXPECT_EQ (player["f"].toString(), "");
    EXPECT_FALSE (static_cast<bool> (player["p"]));
}

// Under VST3 the status has no "pl" and the state says not standalone. Drags are refused, and even
// a direct openDroppedFiles after uiReady loads nothing.
TEST (Editor, ThePlugInSendsNoPlayerAndRefusesDrags)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_FALSE (rig.status().hasProperty ("pl"));
    EXPECT_FALSE (static_cast<bool> (rig.editor->getPageBridge().uiStateAsVar()["standalone"]));
    EXPECT_FALSE (rig.editor->isInterestedInFileDrag ({ rig.writeTake ("take.wav").getFullPathName() }));

    rig.call ("uiReady");
    rig.editor->openDroppedFiles ({ rig.writeTake ("take.wav").getFullPathName() });
    EXPECT_FALSE (rig.processor->getPlayer().isLoaded());
}

// Of three dropped files only the first loads, and its folder becomes the export's last directory.
// Each later failing drop sets the same error key in the exports and in the status, while the
// first file stays loaded. closeFile then clears the key.
TEST (Editor, DroppedFilesLoadTheFirstOnlyAndReportFailuresByKey)
{
    EditorRig rig;
    const auto first = rig.writeTake ("first.wav");
    rig.editor->openDroppedFiles ({ first.getFullPathName(), rig.writeTake ("second.wav").getFullPathName(),
                                    rig.writeTake ("third.wav").getFullPathName() });
    EXPECT_EQ (rig.processor->getPlayer().getFile(), first);
    EXPECT_EQ (rig.editor->getExports().getLastDirectory(), first.getParentDirectory());

    // A text file given a .wav name, expected to be refused as unreadable. A six-channel take
    // gives unsupportedChannels, and a missing file is also unreadable.
    const auto text = rig.scratch.file ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("these are not samples"));

    struct Case
    {
        juce::File file;
        const char* key;
    };
    for (const auto& c : { Case { text, "inputUnreadable" }, Case { rig.writeTake ("surround.wav", 6, 4800), "unsupportedChannels" },
                           Case { rig.scratch.file ("missing.wav"), "inputUnreadable" } })
    {
        rig.editor->openDroppedFiles ({ c.file.getFullPathName() });
        EXPECT_EQ (rig.editor->getExports().getPlayerError(), c.key) << c.file.getFileName();
        EXPECT_EQ (rig.status()["pl"]["e"].toString(), c.key);
        EXPECT_EQ (rig.processor->getPlayer().getFile(), first) << "a failed load keeps the playing file";
    }

    rig.call ("closeFile");
    EXPECT_EQ (rig.editor->getExports().getPlayerError(), "");
}

// Nothing is sent before uiReady, so the first enter adds no event. After it, enter, exit, enter
// and drop send true, false, true, false, and the drop still loads the file.
TEST (Editor, ADragShowsAndHidesTheHintAndADropHidesItBeforeLoading)
{
    EditorRig rig;
    const juce::StringArray files { rig.writeTake ("take.wav").getFullPathName() };

    rig.editor->fileDragEnter (files, 10, 10);
    EXPECT_TRUE (rig.events.isEmpty()) << "nothing is sent before the page is ready";

    rig.call ("uiReady");
    EXPECT_TRUE (rig.editor->isInterestedInFileDrag (files));
    EXPECT_FALSE (rig.editor->isInterestedInFileDrag ({}));
    rig.editor->fileDragEnter (files, 10, 10);
    rig.editor->fileDragExit (files);
    rig.editor->fileDragEnter (files, 10, 10);
    rig.editor->filesDropped (files, 10, 10);

    EXPECT_EQ (rig.events, juce::StringArray ({ "event fileDrag true", "event fileDrag false", "event fileDrag true",
                                                "event fileDrag false" }));
    EXPECT_TRUE (rig.processor->getPlayer().isLoaded());
}

// Only one chooser is open at a time. A second openFile answers "busy" and records no second
// dialog, and a drop while the chooser is open is ignored. Choosing a file closes the chooser,
// loads the file and remembers its folder. A cancelled second dialog keeps the loaded take.
TEST (Editor, OpenFileOpensOneDialogAtATimeAndADroppedFileWaitsForIt)
{
    EditorRig rig;
    const auto take = rig.writeTake ("take.wav");

    EXPECT_EQ (rig.call ("openFile").toString(), "choosing");
    EXPECT_EQ (rig.call ("openFile").toString(), "busy");
    ASSERT_EQ (rig.dialogs.size(), 1u);
    EXPECT_EQ (rig.dialogs[0].request.title, "Open a recording");
    EXPECT_EQ (rig.dialogs[0].request.patterns, "*.wav;*.aif;*.aiff;*.flac");

    rig.editor->openDroppedFiles ({ take.getFullPathName() });
    EXPECT_FALSE (rig.processor->getPlayer().isLoaded()) << "a drop while a dialog is open is ignored";

    rig.dialogs[0].choose (take);
    EXPECT_FALSE (rig.editor->getExports().isChooserOpen());
    EXPECT_EQ (rig.processor->getPlayer().getFile(), take);
    EXPECT_EQ (rig.editor->getExports().getLastDirectory(), take.getParentDirectory());

    EXPECT_EQ (rig.call ("openFile").toString(), "choosing");
    rig.dialogs[1].choose ({});
    EXPECT_EQ (rig.processor->getPlayer().getFile(), take) << "a cancelled dialog changes nothing";
}

// Without a loaded file, exportFile answers "nofile" even while an open dialog is pending. Once
// loaded, the save dialog starts in the input's folder and only the last extension is replaced.
// "Vocal.final.wav" keeps "Vocal.final" and gains the bracketed suffix before ".wav". Its flags
// include the overwrite warning.
TEST (Editor, ExportFileAnswersNofileBusyAndChoosing)
{
    EditorRig rig;
    EXPECT_EQ (rig.call ("openFile").toString(), "choosing");
    EXPECT_EQ (rig.call ("exportFile").toString(), "nofile") << "no file wins over an open dialog";
    rig.dialogs[0].choose (rig.writeTake ("Vocal.final.wav"));

    EXPECT_EQ (rig.call ("exportFile").toString(), "choosing");
    EXPECT_EQ (rig.call ("exportFile").toString(), "busy");
    EXPECT_EQ (rig.call ("openFile").toString(), "busy");

    const auto& save = rig.dialogs[1].request;
    EXPECT_EQ (save.start.getFileName(), "Vocal.final (Tolvane).wav");
    EXPECT_EQ (save.start.getParentDirectory(), rig.scratch.folder.getFile());
    EXPECT_EQ (save.patterns, "*.wav");
    EXPECT_NE (save.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

    rig.dialogs[1].choose ({});
    EXPECT_TRUE (rig.status()["ren"].isVoid()) << "a cancelled save dialog leaves no job";
}

TEST (Editor, AnExportGoesFromRunningToDoneAndIsClosedOrReplaced)
{
    // Reveal and close are both refused while the job runs. Once it is done with progress 1.0,
    // reveal passes the written file. A new export drops the finished job.
    EditorRig rig;
    // Long enough that the job still runs when the next calls come, even in a sanitizer build on
    // a busy machine: a second's take was sometimes done before them.
    rig.loadTake ("take.wav", 30 * 48000);
    ASSERT_EQ (rig.call ("exportFile").toString(), "choosing");
    // The .mp3 name is chosen, but the status below names the output "mix.wav", so the extension
    // becomes .wav.
    rig.dialogs.back().choose (rig.scratch.file ("mix.mp3"));

    ASSERT_NE (rig.editor->getExports().getRenderJob(), nullptr);
    EXPECT_EQ (rig.status()["ren"]["name"].toString(), "mix.wav");
    rig.call ("revealRenderedFile");
    rig.call ("closeRender");
    // The job is fetched again after closeRender, so closing a running job must have left it in
    // place.
    vr::test::waitWhileRunning (*rig.editor->getExports().getRenderJob());
    ASSERT_EQ (rig.editor->getExports().getRenderJob()->getState(), FileRenderJob::State::done);
    EXPECT_TRUE (rig.revealed.isEmpty()) << "nothing to reveal while running";

    const auto ren = rig.status()["ren"];
    EXPECT_EQ (ren["s"].toString(), "done");
    EXPECT_EQ (static_cast<double> (ren["p"]), 1.0);
    rig.call ("revealRenderedFile");
    EXPECT_EQ (rig.revealed, juce::Array<juce::File> { rig.scratch.file ("mix.wav") });

    EXPECT_EQ (rig.call ("exportFile").toString(), "choosing") << "a finished job is discarded for a new one";
    EXPECT_EQ (rig.editor->getExports().getRenderJob(), nullptr);
    // An upper-case ".WAV" name is kept exactly as typed in the output's file name.
    rig.dialogs.back().choose (rig.scratch.file ("MIX.WAV"));
    vr::test::waitWhileRunning (*rig.editor->getExports().getRenderJob());
    EXPECT_EQ (rig.editor->getExports().getRenderJob()->getOutput().getFileName(), "MIX.WAV");

    rig.call ("closeRender");
    EXPECT_TRUE (rig.status()["ren"].isVoid());
}

// Choosing the input itself as the output fails at once with "sameFile". A failed job offers
// nothing to reveal, but closeRender still removes it.
TEST (Editor, AFailedExportOffersNothingToRevealAndCloses)
{
    EditorRig rig;
    rig.loadTake();
    ASSERT_EQ (rig.call ("exportFile").toString(), "choosing");
    rig.dialogs.back().choose (rig.processor->getPlayer().getFile()); // the input itself

    const auto ren = rig.status()["ren"];
    EXPECT_EQ (ren["s"].toString(), "failed");
    EXPECT_EQ (ren["e"].toString(), "sameFile");
    rig.call ("revealRenderedFile");
    EXPECT_TRUE (rig.revealed.isEmpty());

    rig.call ("closeRender");
    EXPECT_TRUE (rig.status()["ren"].isVoid());
}

// Two channels, 120 seconds and bloom at 100 keep the render running when it is checked.
// closeRender leaves a running job alone. cancelRender stops it, removes it from the status and
// leaves no output file.
TEST (Editor, ACancelledExportDisappearsFromTheStatus)
{
    EditorRig rig;
    rig.editor->openDroppedFiles ({ rig.writeTake ("long.wav", 2, 48000 * 120).getFullPathName() });
    vr::test::setPlain (*rig.processor, vr::ids::bloom, 100.0f);
    ASSERT_EQ (rig.call ("exportFile").toString(), "choosing");
    rig.dialogs.back().choose (rig.scratch.file ("long (Tolvane).wav"));
    EXPECT_EQ (rig.status()["ren"]["s"].toString(), "running");

    rig.call ("closeRender");
    EXPECT_NE (rig.editor->getExports().getRenderJob(), nullptr) << "a running export is not closed";

    rig.call ("cancelRender");
    vr::test::waitWhileRunning (*rig.editor->getExports().getRenderJob());
    EXPECT_TRUE (rig.status()["ren"].isVoid());
    EXPECT_EQ (rig.editor->getExports().getRenderJob(), nullptr);
    EXPECT_FALSE (rig.scratch.file ("long (Tolvane).wav").exists());
}

// Only codes 1, 2, 5, 7 and 8 have keys of their own. Every other code, including 0, values past 8
// and -1, gives "unknown".
TEST (Editor, RenderErrorKeysForEveryCode)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "unknown" },
        { 1, "inputUnreadable" },
        { 2, "unsupportedChannels" },
        { 3, "unknown" },
        { 4, "unknown" },
        { 5, "sameFile" },
        { 6, "unknown" },
        { 7, "outputUnwritable" },
        { 8, "writeFailed" },
        { 9, "unknown" },
        { 10, "unknown" },
        { -1, "unknown" },
    };

    for (const auto& [code, key] : cases)
        EXPECT_STREQ (FileRenderer::pageKeyOf (static_cast<FileRenderer::Error> (code)), key) << code;
}

// The fields fold in different ways. i, g and o take the largest value (-20, 3.5 and -3), while r
// takes the smallest, -2 out of 0, -2 and -1. The JSON keeps the key order i, g, t, o, r.
TEST (Editor, AMeterFrameFoldsTheObservationsOfATick)
{
    const vr::dsp::RiderEngine::Observation observations[] = {
        { -30.0f, 1.0f, -18.0f, -6.0f, 0.0f },
        { -20.0f, 2.0f, -18.0f, -3.0f, -2.0f },
        { -25.0f, 3.5f, -17.0f, -9.0f, -1.0f },
    };

    const auto frame = vr::foldObservations (observations, 3);
    EXPECT_EQ (static_cast<double> (frame["i"]), -20.0);
    EXPECT_EQ (static_cast<double> (frame["o"]), -3.0);
    EXPECT_EQ (static_cast<double> (frame["r"]), -2.0);
    EXPECT_EQ (static_cast<double> (frame["g"]), 3.5);
    EXPECT_EQ (static_cast<double> (frame["t"]), -17.0);
    EXPECT_EQ (juce::JSON::toString (frame, true), R"({"i": -20.0, "g": 3.5, "t": -17.0, "o": -3.0, "r": -2.0})");
}

// No meter event comes before any audio. Two silent blocks queue observations, and one drain folds
// them all into one event with i at -120, leaving the queue empty so the next drain returns
// nothing.
TEST (Editor, MeterEventsComeOnlyAfterAudioAndDrainTheQueue)
{
    EditorRig rig;
    EXPECT_FALSE (rig.editor->getPageBridge().drainMeterEvent().has_value());

    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    juce::MidiBuffer midi;
    rig.processor->processBlock (block, midi);
    rig.processor->processBlock (block, midi);

    const auto meter = rig.editor->getPageBridge().drainMeterEvent();
    ASSERT_TRUE (meter.has_value());
    EXPECT_EQ (static_cast<double> ((*meter)["i"]), -120.0);
    EXPECT_EQ (rig.processor->getObservationQueue().getNumReady(), 0);
    EXPECT_FALSE (rig.editor->getPageBridge().drainMeterEvent().has_value());
}

// Under LV2 the status holds exactly ls, lp, ln, lv, pi and ren, in that order, with no "pl"
// because it is not standalone. lv mirrors the processor's last learned target.
TEST (Editor, StatusCarriesTheLearnValuesInOrder)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_LV2);
    const auto status = rig.status();
    const auto* object = status.getDynamicObject();
    ASSERT_NE (object, nullptr);

    juce::StringArray keys;
    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());

    EXPECT_EQ (keys, juce::StringArray ({ "ls", "lp", "ln", "lv", "pi", "ren" }));
    EXPECT_EQ (static_cast<double> (status["lv"]), static_cast<double> (rig.processor->getLastLearnedTarget()));
}

// Without a web view there are three children. A label covers the whole editor and names the
// library a web view needs. A link 28 high spans the 960 width, its top at 600 / 2 + 24 = 324.
TEST (Editor, WithoutAWebViewTheFallbackViewFillsTheWindow)
{
    EditorRig rig;
    ASSERT_FALSE (rig.editor->hasWebView());
    ASSERT_EQ (rig.editor->getNumChildComponents(), 3); // label, link and the corner resizer

    auto* label = dynamic_cast<juce::Label*> (rig.editor->getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->getText().contains ("libwebkit2gtk-4.1-0"));
    EXPECT_EQ (label->getBounds(), rig.editor->getLocalBounds());
    EXPECT_EQ (rig.editor->getChildComponent (1)->getBounds(), juce::Rectangle<int> (0, 600 / 2 + 24, 960, 28));
}

// The editor opens at 960 by 600, with limits from 480x300 to 1920x1200 at ratio 1.6. Each
// request, whether too small, too large or off-ratio like 1200x700, ends within the width limits
// at a ratio of 1.6 to within 0.01.
TEST (Editor, TheWindowKeepsItsLimitsAndAspectRatio)
{
    EditorRig rig;
    EXPECT_EQ (rig.editor->getWidth(), 960);
    EXPECT_EQ (rig.editor->getHeight(), 600);

    auto* constrainer = rig.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 480);
    EXPECT_EQ (constrainer->getMinimumHeight(), 300);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.6);

    for (const auto& [width, height] : { std::pair { 100, 100 }, std::pair { 4000, 2500 }, std::pair { 1200, 700 } })
    {
        rig.editor->setBoundsConstrained ({ 0, 0, width, height });
        EXPECT_GE (rig.editor->getWidth(), 480);
        EXPECT_LE (rig.editor->getWidth(), 1920);
        EXPECT_NEAR (rig.editor->getWidth() / static_cast<double> (rig.editor->getHeight()), 1.6, 0.01);
    }
}

// Destroying the editor in the middle of a render leaves no out.wav. The recorded chooser callback
// outlives the editor, and answering it afterwards still writes no file.
TEST (Editor, ClosingTheWindowDuringAnExportStopsItAndLeavesNoFile)
{
    EditorRig rig;
    rig.editor->openDroppedFiles ({ rig.writeTake ("long.wav", 2, 48000 * 120).getFullPathName() });
    vr::test::setPlain (*rig.processor, vr::ids::bloom, 100.0f);
    ASSERT_EQ (rig.call ("exportFile").toString(), "choosing");
    rig.dialogs.back().choose (rig.scratch.file ("out.wav"));
    ASSERT_EQ (rig.editor->getExports().getRenderJob()->getState(), FileRenderJob::State::running);

    rig.editor.reset();
    EXPECT_FALSE (rig.scratch.file ("out.wav").exists());
    EXPECT_FALSE (rig.dialogs.empty());
    rig.dialogs.back().choose (rig.scratch.file ("late.wav")); // a dialog that closes after its editor
    EXPECT_FALSE (rig.scratch.file ("late.wav").exists());
}

TEST (Editor, OpensAndClosesWhileTheAudioThreadWritesTheMeterQueue)
{
    // Run under ThreadSanitizer, which sees any plain memory the open path shares with the audio
    // thread. Moving the queue's write position from here (as the open once did) is a race of
    // logic, not of memory: the positions are atomics, so the mend keeps to the reader's side.
    auto processor = vr::test::preparedProcessor();
    // Shared with the audio thread: stop ends its loop, and blocks counts the blocks it has
    // processed.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    // Refills two of the four channels with a quiet sine before every block, so each block queues
    // observations.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (4, 512);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.1f * std::sin (0.05f * static_cast<float> (i)));

            processor->processBlock (buffer, midi);
            ++blocks;
        }
    });

    // Only the web view is turned off; every other seam keeps its default.
    TolvaneEditorSeams withoutWebView;
    withoutWebView.createWebView = false;

    // Each of the 20 passes waits for three more blocks, then opens an editor and closes it at
    // once. After each open, the queue must hold at most one less than its capacity.
    for (int i = 0; i < 20; ++i)
    {
        const auto before = blocks.load();

        while (blocks.load() < before + 3)
            std::this_thread::yield();

        std::unique_ptr<juce::AudioProcessorEditor> editor (new TolvaneEditor (*processor, withoutWebView));
        EXPECT_LE (processor->getObservationQueue().getNumReady(), TolvaneProcessor::observationCapacity - 1);
    }

    stop = true;
    audio.join();
}

// Folders placed under "blocked", which is a plain file, cannot be created. The manual goes to the
// first writable place: XDG_DATA_HOME, else HOME/.local/share. Failing both, the earlier folder
// under HOME/.config is used if its copy is there, and otherwise the archive's copy. With none of
// these, nothing opens.
TEST (Editor, TheManualOpensFromTheFirstFolderThatCanBeWrittenThenFromTheArchive)
{
    struct Case
    {
        const char* name;
        const char* dataHome; // under the scratch folder; "blocked/..." lies under a file
        const char* home;
        bool earlierCopy;     // a manual left in HOME/.config/Application Support/... by an earlier version
        bool archiveCopy;     // the release archive's manual beside the bundle
        const char* expected; // relative to the scratch folder, or "" for nothing opened
    };
    const Case cases[] = {
        { "the user's data folder", "data", "home", true, true, "data/Kestrow Records/Tolvane/Tolvane Manual.html" },
        { "its default under home", nullptr, "home", false, true, "home/.local/share/Kestrow Records/Tolvane/Tolvane Manual.html" },
        { "the earlier folder, while its copy is there", "blocked/data", "home", true, true,
          "home/.config/Application Support/Kestrow Records/Tolvane/Tolvane Manual.html" },
        { "the archive's copy", "blocked/data", "blocked/home", false, true, "archive/Tolvane Manual.html" },
        { "nothing at all", "blocked/data", "blocked/home", false, false, "" },
    };

    vr::test::ScopedEnvironment environment ({ "XDG_DATA_HOME", "HOME", "TMPDIR" });

    for (const auto& c : cases)
    {
        EditorRig rig;
        const auto root = rig.scratch.file ("");
        ASSERT_TRUE (root.getChildFile ("blocked").replaceWithText ("a file, not a folder"));
        const auto under = [&] (const char* path) { return path != nullptr ? root.getChildFile (path).getFullPathName() : juce::String(); };
        // A null dataHome passes nullptr, for the case that expects the default under HOME instead
        // of XDG_DATA_HOME.
        vr::test::ScopedEnvironment::set ("XDG_DATA_HOME", c.dataHome != nullptr ? under (c.dataHome).toRawUTF8() : nullptr);
        vr::test::ScopedEnvironment::set ("HOME", under (c.home).toRawUTF8());
        // TMPDIR lies under the blocked file in every case, so no case can fall back on a
        // temporary folder.
        vr::test::ScopedEnvironment::set ("TMPDIR", under ("blocked/tmp").toRawUTF8());

        const auto earlier = root.getChildFile (c.home).getChildFile (".config/Application Support/Kestrow Records/Tolvane/Tolvane Manual.html");
        const auto archived = root.getChildFile ("archive/Tolvane Manual.html");

        if (c.earlierCopy)
        {
            ASSERT_TRUE (earlier.create() && earlier.replaceWithText ("old"));
        }

        if (c.archiveCopy)
        {
            ASSERT_TRUE (archived.create() && archived.replaceWithText ("<html lang=\"en\">"));
        }

        rig.call ("openManual");

        // An empty expected path means the case wants no browser launch at all.
        if (c.expected[0] == 0)
        {
            EXPECT_TRUE (rig.opened.isEmpty()) << c.name;
            continue;
        }

        ASSERT_EQ (rig.opened.size(), 1) << c.name;
        EXPECT_EQ (rig.opened[0], root.getChildFile (c.expected)) << c.name;
        // The opened file must hold HTML even where the earlier copy held only "old". The manual
        // is therefore written into the place it opens from, not opened as found.
        EXPECT_TRUE (rig.opened[0].loadFileAsString().contains ("<html")) << c.name;
    }
}
