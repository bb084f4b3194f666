// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

// The words the editor and its page exchange over the framework's native integration, each named
// once here with its meaning. The keys of the events sent every tick are short: the page reads
// sixty of them a second. The page's copy, protocol.js, is generated from these tables
// (tolvane-describe protocol), so neither side spells a key of its own.
namespace vr::page
{
// Name and key are equal except where brevity matters: the status, render, player and meter fields
// with long names get short keys, and noFile travels as nofile.
struct Word
{
    const char* name; // what the code on both sides calls it
    const char* key;  // what travels
    const char* meaning;
};

// A group of words, as protocol.js exports it.
struct Group
{
    const char* name;
    // Points into one of the namespaces' all arrays, which are constexpr and live for the whole
    // program; a pointer and a count let groups of different lengths share one type.
    const Word* words;
    std::size_t size;
};

namespace event
{
inline constexpr Word status { "status", "status", "every tick, whether anything changed or not: the status keys" };
inline constexpr Word meter { "meter", "meter", "on a tick after the audio thread left observations: the meter keys" };
inline constexpr Word fileDrag { "fileDrag", "fileDrag", "true while files are dragged over the stand-alone's window, false when they leave or drop" };
// Each all array lists every word of its namespace, with element type and count deduced from the
// initialisers; a word left out of it never reaches groups and so never reaches the page.
inline constexpr std::array all { status, meter, fileDrag };
} // namespace event

namespace native
{
inline constexpr Word uiReady { "uiReady", "uiReady", "the page has loaded; events may start" };
inline constexpr Word learnTarget { "learnTarget", "learnTarget", "start Learn" };
inline constexpr Word cancelLearn { "cancelLearn", "cancelLearn", "stop Learn without a result" };
inline constexpr Word getUiState { "getUiState", "getUiState", "answers the UI state" };
inline constexpr Word setUiMode { "setUiMode", "setUiMode", "takes \"simple\" or \"advanced\", answers the UI state" };
// The index counts in createFactoryPresets order: 0 is Gentle, 2 is Warm Lead, 11 is Live Vocal.
inline constexpr Word selectPreset { "selectPreset", "selectPreset", "takes a program index, answers the UI state" };
inline constexpr Word openManual { "openManual", "openManual", "opens the manual in the desktop's browser" };
inline constexpr Word openFile { "openFile", "openFile", "the stand-alone's open dialog; answers an answer word" };
inline constexpr Word closeFile { "closeFile", "closeFile", "empties the player" };
inline constexpr Word play { "play", "play", "starts the player" };
inline constexpr Word pause { "pause", "pause", "pauses the player" };
inline constexpr Word seek { "seek", "seek", "takes a position in seconds" };
inline constexpr Word setLoop { "setLoop", "setLoop", "takes true or false" };
inline constexpr Word exportFile { "exportFile", "exportFile", "the export's save dialog; answers an answer word" };
inline constexpr Word cancelRender { "cancelRender", "cancelRender", "stops a running export" };
inline constexpr Word closeRender { "closeRender", "closeRender", "lets go of a finished export" };
inline constexpr Word revealRenderedFile { "revealRenderedFile", "revealRenderedFile", "shows the exported file in the file manager" };
inline constexpr std::array all { uiReady, learnTarget, cancelLearn, getUiState, setUiMode, selectPreset,
                                  openManual, openFile, closeFile, play, pause, seek,
                                  setLoop, exportFile, cancelRender, closeRender, revealRenderedFile };
} // namespace native

namespace answer
{
inline constexpr Word choosing { "choosing", "choosing", "a dialog is open" };
inline constexpr Word busy { "busy", "busy", "a dialog or an export is already running" };
// The key is all lower case while the name is not, so the page must compare against the key.
inline constexpr Word noFile { "noFile", "nofile", "there is no recording in the player to export" };
inline constexpr std::array all { choosing, busy, noFile };
} // namespace answer

namespace uiState
{
// Unlike the status keys, every UI state key equals its name; these go out as one object in reply
// to getUiState, setUiMode and selectPreset.
inline constexpr Word uiMode { "uiMode", "uiMode", "\"simple\" or \"advanced\", kept in the plug-in's state" };
inline constexpr Word language { "language", "language", "\"en\", \"cs\" or \"es\"" };
// The position of a name in this list is the same number selectPreset takes and the status preset
// key reports.
inline constexpr Word presets { "presets", "presets", "the factory presets' names, in program order" };
inline constexpr Word preset { "preset", "preset", "the current program's index" };
inline constexpr Word standalone { "standalone", "standalone", "true in the stand-alone program" };
inline constexpr Word version { "version", "version", "the plug-in's version" };
inline constexpr Word platform { "platform", "platform", "\"linux\"" };
// Unlike standalone, this names the format itself, so the stand-alone program reports standalone
// as true and format as "standalone".
inline constexpr Word format { "format", "format", "the plug-in format the host loaded: \"vst3\", \"lv2\" or \"standalone\"" };
inline constexpr std::array all { uiMode, language, presets, preset, standalone, version, platform, format };
} // namespace uiState

namespace status
{
// Keys here are two or three letters since this object goes out every tick, and no two keys in the
// group are equal.
inline constexpr Word learning { "learning", "ls", "1 while Learn listens, else 0" };
inline constexpr Word learnProgress { "learnProgress", "lp", "how far Learn has listened, 0 to 1" };
inline constexpr Word learnCount { "learnCount", "ln", "how many times Learn has finished: a change means a new result" };
inline constexpr Word learnedTarget { "learnedTarget", "lv", "the last learned target in dB" };
// The same value as the UI state's preset under a different key, repeated every tick so the page
// sees program changes without calling getUiState.
inline constexpr Word preset { "preset", "pi", "the current program's index" };
inline constexpr Word render { "render", "ren", "the export job (render keys), or null" };
inline constexpr Word player { "player", "pl", "the stand-alone's player (player keys); absent in a plug-in" };
inline constexpr std::array all { learning, learnProgress, learnCount, learnedTarget, preset, render, player };
} // namespace status

namespace render
{
// Keys are unique only within a group: p is progress here and playing in the player group, and e
// is the error in both, so the page reads each key against its group.
inline constexpr Word state { "state", "s", "a render state word" };
inline constexpr Word progress { "progress", "p", "0 to 1" };
inline constexpr Word name { "name", "name", "the output file's name" };
inline constexpr Word error { "error", "e", "the key of the failure's text in help.js" };
inline constexpr std::array all { state, progress, name, error };
} // namespace render

namespace renderState
{
// The render state key carries one of these; unlike the render fields, their keys match their
// names.
inline constexpr Word running { "running", "running", "the export is writing" };
inline constexpr Word done { "done", "done", "the file is complete and in place" };
inline constexpr Word failed { "failed", "failed", "nothing was written; the error key says why" };
inline constexpr std::array all { running, done, failed };
} // namespace renderState

namespace player
{
inline constexpr Word file { "file", "f", "the loaded file's name; empty without one" };
inline constexpr Word playing { "playing", "p", "true while playing" };
inline constexpr Word looping { "looping", "l", "true when the player loops" };
// The key t is also the meter's target; position and duration are both in seconds, so their ratio
// gives how far into the file the player is.
inline constexpr Word position { "position", "t", "the play position in seconds" };
inline constexpr Word duration { "duration", "d", "the file's length in seconds" };
inline constexpr Word error { "error", "e", "the key of the last failed load's text in help.js; empty after a good one" };
inline constexpr std::array all { file, playing, looping, position, duration, error };
} // namespace player

namespace meter
{
// Each meter value sums up one tick of audio, as the loudest, highest or deepest reading or as the
// value at the tick's end, and the object is sent only on ticks after the audio thread left
// readings.
inline constexpr Word input { "input", "i", "the loudest detector level of the tick, dB" };
inline constexpr Word gain { "gain", "g", "the ride's gain at the tick's end, dB" };
inline constexpr Word target { "target", "t", "the target at the tick's end, dB" };
inline constexpr Word outputPeak { "outputPeak", "o", "the highest output peak of the tick, dBFS" };
// Zero means no reduction and a deeper reduction is more negative, for example -3 for 3 dB.
inline constexpr Word reduction { "reduction", "r", "the limiter's deepest reduction of the tick, dB (0 or less)" };
inline constexpr std::array all { input, gain, target, outputPeak, reduction };
} // namespace meter

// Every group, as protocol.js exports them.
inline constexpr std::array groups { Group { "EVENT", event::all.data(), event::all.size() },
                                     Group { "NATIVE", native::all.data(), native::all.size() },
                                     Group { "ANSWER", answer::all.data(), answer::all.size() },
                                     Group { "UI_STATE", uiState::all.data(), uiState::all.size() },
                                     Group { "STATUS", status::all.data(), status::all.size() },
                                     Group { "RENDER", render::all.data(), render::all.size() },
                                     Group { "RENDER_STATE", renderState::all.data(), renderState::all.size() },
                                     Group { "PLAYER", player::all.data(), player::all.size() },
                                     Group { "METER", meter::all.data(), meter::all.size() } };
} // namespace vr::page
