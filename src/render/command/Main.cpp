// SPDX-License-Identifier: AGPL-3.0-or-later
// tolvane-render: rides vocal recordings with Tolvane from the command line.

#include "AudioInputFile.h"
#include "CommandLine.h"
#include "ConversationJob.h"
#include "CountedFiles.h"
#include "FfmpegAudioReader.h"
#include "PluginProcessor.h"
#include "ProcessorSettings.h"
#include "ProgressDisplay.h"
#include "RenderJob.h"
#include "SideFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
// 0, 1 and 2 are the exit statuses the usage text lists. 130 is the shell's 128 plus SIGINT's
// number 2.
constexpr int exitRendered = 0, exitFileFailed = 1, exitUsage = 2, exitInterrupted = 130;

// Atomic because the signal handler writes it while worker threads, the jobs and main read it. It
// is set and never cleared.
std::atomic<bool> interrupted { false };

void onInterrupt (int)
{
    // The handler does nothing but store the flag. Each job polls it and stops at its next block.
    interrupted.store (true);
}

void printLine (const juce::String& text)
{
    // Every message goes to stderr with the program's name in front, which leaves stdout to the
    // help text and the lists.
    std::fprintf (stderr, "tolvane-render: %s\n", text.toRawUTF8());
}

int usageError (const juce::String& message)
{
    printLine (message);
    return exitUsage;
}

// For the progress line: a compressed recording's length from its container, as decoding every
// input to count its samples would hold up the first render by as long as decoding them all.
double totalSeconds (const std::vector<juce::File>& inputs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    double seconds = 0.0;

    for (const auto& input : inputs)
    {
        // A file that neither JUCE's readers nor this estimate can read adds nothing to the total.
        // The progress total may then fall short, while the render itself reports the file.
        if (const auto opened = AudioInputFile::open (formats, input, AudioInputFile::Channels::any, false); opened.ok())
            seconds += static_cast<double> (opened.reader->lengthInSamples) / opened.reader->sampleRate;
        else if (auto stream = AudioInputFile::isRegularFile (input) ? input.createInputStream() : nullptr)
            seconds += vr::render::FfmpegAudioReader::estimatedSeconds (*stream);
    }

    return seconds;
}

std::vector<vr::render::RenderJob::Outcome> renderAll (const vr::render::RenderOptions& options, const vr::render::ProcessorSettings& settings)
{
    vr::render::ProgressDisplay display (options.inputs.size(), totalSeconds (options.inputs), options.quiet);
    std::vector<vr::render::RenderJob::Outcome> outcomes (options.inputs.size());
    std::atomic<std::size_t> next { 0 };
    // hardware_concurrency may return 0, so at least one core is assumed.
    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    const auto wanted = options.jobs > 0 ? static_cast<std::size_t> (options.jobs) : static_cast<std::size_t> (cores);
    // With one file only one worker runs, whatever -j asks for.
    const auto workers = std::min (options.inputs.size(), wanted);

    // Each worker takes the next file and renders it with a processor of its own.
    const auto work = [&] {
        // next++ is an atomic fetch-and-add, so each index goes to exactly one worker. After an
        // interrupt no new file is claimed, and the outcomes of unclaimed files keep their default
        // value.
        for (auto i = next++; i < options.inputs.size() && ! interrupted.load(); i = next++)
        {
            const auto showProgress = [&display, i] (double fraction, double seconds) { display.update (i, fraction, seconds); };
            // Each worker writes only its own outcomes[i], so the vector needs no lock.
            outcomes[i] = vr::render::RenderJob (options, settings, i, showProgress, interrupted).run();

            if (outcomes[i].ok)
                display.finished (outcomes[i].message);
            else
                display.error (outcomes[i].message);
        }
    };

    std::vector<std::thread> threads;

    // The calling thread is counted as the first worker, so only workers - 1 threads are started.
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back (work);

    work();

    // All threads are joined before outcomes is read or returned.
    for (auto& thread : threads)
        thread.join();

    return outcomes;
}

// A conversation's voices each with their own settings: the run's, then what --voice-set gives that
// voice. Empty when all are valid, else the usage error.
juce::String loadVoiceSettings (const vr::render::RenderOptions& options, TolvaneProcessor& reference,
                                std::vector<vr::render::ProcessorSettings>& voices)
{
    // Voices are numbered from 1, as --voice-set numbers them.
    for (std::size_t v = 1; v <= options.inputs.size(); ++v)
    {
        // Each voice gets a copy of the options, with its own --voice-set entries appended after
        // the run's --set entries.
        auto own = options;

        for (const auto& set : options.voiceSets)
            if (set.voice == v)
                own.sets.emplace_back (set.id, set.value);

        if (const auto error = voices.emplace_back().load (own, reference); error.isNotEmpty())
            return options.voiceSets.empty() ? error : "voice " + juce::String (v) + ": " + error;
    }

    return {};
}

std::vector<vr::render::RenderJob::Outcome> renderConversation (const vr::render::RenderOptions& options,
                                                                std::vector<vr::render::ProcessorSettings> voices)
{
    // The episode lasts as long as its longest track.
    auto seconds = 0.0;

    for (const auto& track : options.inputs)
        seconds = std::max (seconds, totalSeconds ({ track }));

    vr::render::ProgressDisplay display (1, seconds, options.quiet);
    // Progress is shown against the longest track, and the job's own seconds are ignored.
    const auto showProgress = [&display, seconds] (double fraction, double) { display.update (0, fraction, seconds); };
    auto outcome = vr::render::ConversationJob (options, std::move (voices), showProgress, interrupted).run();

    if (outcome.ok)
        display.finished (outcome.message);
    else
        display.error (outcome.message);

    // A single outcome, so main checks and reports a conversation the same way as a batch of
    // files.
    return { outcome };
}

// Empty on success, else the message.
juce::String writeReport (const vr::render::RenderOptions& options, const std::vector<vr::render::RenderJob::Outcome>& outcomes)
{
    juce::Array<juce::var> files;

    // Only rendered files go into the report, so failed files leave no entry.
    for (const auto& outcome : outcomes)
        if (outcome.ok)
            files.add (outcome.report);

    // The juce::var takes the object and frees it through reference counting.
    auto* root = new juce::DynamicObject();
    root->setProperty ("program", "tolvane-render " + juce::String (JucePlugin_VersionString));
    root->setProperty ("files", files);
    return vr::render::SideFile::write (options.reportFile, juce::JSON::toString (juce::var (root)) + "\n");
}

// The state of the first file that rendered (with --learn each file learns its own target).
juce::String saveState (const vr::render::RenderOptions& options, const std::vector<vr::render::RenderJob::Outcome>& outcomes)
{
    // The first success in input order is saved, not the first to finish, so the choice does not
    // depend on thread timing.
    for (std::size_t i = 0; i < outcomes.size(); ++i)
    {
        if (! outcomes[i].ok)
            continue;

        const auto& state = outcomes[i].state;

        if (const auto error = vr::render::SideFile::write (options.saveStateFile, state.getData(), state.getSize()); error.isNotEmpty())
            return error;

        if (options.inputs.size() > 1 && ! options.quiet)
            printLine ("saved the settings used for " + options.inputs[i].getFileName() + " to " + options.saveStateFile.getFullPathName());

        return {};
    }

    return "no state saved to " + options.saveStateFile.getFullPathName() + ": no file was rendered";
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    vr::render::CountedFiles::rememberFromNowOn();
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = vr::render::parseCommandLine (arguments);

    if (! parsed.options)
        return usageError (parsed.error);

    const auto& options = *parsed.options;
    TolvaneProcessor reference;

    // Non-render actions print to stdout and exit 0 before any settings are loaded.
    switch (options.action)
    {
        case vr::render::RenderOptions::Action::help: std::fputs (vr::render::usageText().toRawUTF8(), stdout); return exitRendered;
        case vr::render::RenderOptions::Action::version: std::printf ("tolvane-render %s\n", JucePlugin_VersionString); return exitRendered;
        case vr::render::RenderOptions::Action::listPresets: std::fputs (vr::render::ProcessorSettings::listPresets (reference).toRawUTF8(), stdout); return exitRendered;
        case vr::render::RenderOptions::Action::listParameters: std::fputs (vr::render::ProcessorSettings::listParameters().toRawUTF8(), stdout); return exitRendered;
        case vr::render::RenderOptions::Action::render: break;
    }

    vr::render::ProcessorSettings settings;

    // Bad presets, parameters or states count as usage errors and exit 2 before any file is
    // opened.
    if (const auto error = settings.load (options, reference); error.isNotEmpty())
        return usageError (error);

    std::vector<vr::render::ProcessorSettings> voiceSettings;

    // The run's settings are still loaded for a conversation, so its warnings and notices are
    // printed once. Each voice then gets its own settings.
    if (options.conversation)
        if (const auto error = loadVoiceSettings (options, reference, voiceSettings); error.isNotEmpty())
            return usageError (error);

    for (const auto& warning : settings.getWarnings())
        printLine ("warning: " + warning);

    if (! options.quiet)
        for (const auto& notice : settings.getNotices())
            printLine (notice);

    // Ctrl-C cancels at the next block, which removes the unfinished file; a full disk or a file
    // size limit makes the write fail instead of killing the program.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
    std::signal (SIGXFSZ, SIG_IGN);

    const auto outcomes = options.conversation ? renderConversation (options, std::move (voiceSettings)) : renderAll (options, settings);

    // An interrupt exits with 130 before the report and the state are written, whatever outcomes
    // were reached.
    if (interrupted.load())
        return exitInterrupted;

    auto allWritten = std::all_of (outcomes.begin(), outcomes.end(), [] (const auto& o) { return o.ok; });

    // A report or state that fails to write makes the exit status 1 even if every file rendered.
    if (options.reportFile != juce::File())
        if (const auto error = writeReport (options, outcomes); error.isNotEmpty())
        {
            printLine ("the report was not written: " + error);
            allWritten = false;
        }

    if (options.saveStateFile != juce::File())
        if (const auto error = saveState (options, outcomes); error.isNotEmpty())
        {
            printLine ("the state was not saved: " + error);
            allWritten = false;
        }

    return allWritten ? exitRendered : exitFileFailed;
}
