// tolvane-render: rides vocal recordings with Tolvane from the command line.

#include "PluginProcessor.h"
#include "ProcessorSettings.h"
#include "ProgressDisplay.h"
#include "RenderJob.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace
{
// 130 is 128 plus SIGINT's number, the shell's usual status for a program ended by Ctrl-C.
constexpr int exitRendered = 0, exitFileFailed = 1, exitUsage = 2, exitInterrupted = 130;

// The signal handler touches only this flag. Workers and render jobs read it to stop.
std::atomic<bool> interrupted { false };

void onInterrupt (int)
{
    interrupted.store (true);
}

int usageError (const juce::String& message)
{
    std::fprintf (stderr, "tolvane-render: %s\n", message.toRawUTF8());
    return exitUsage;
}

// Sums the input durations for the progress display. A file the basic formats cannot open, or one
// with no sample rate, adds nothing.
double totalSeconds (const std::vector<juce::File>& inputs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    double seconds = 0.0;

    for (const auto& input : inputs)
        if (const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input)); reader != nullptr && reader->sampleRate > 0.0)
            seconds += static_cast<double> (reader->lengthInSamples) / reader->sampleRate;

    return seconds;
}

std::vector<vr::render::RenderJob::Outcome> renderAll (const vr::render::RenderOptions& options, const vr::render::ProcessorSettings& settings)
{
    vr::render::ProgressDisplay display (options.inputs.size(), totalSeconds (options.inputs), options.quiet);
    std::vector<vr::render::RenderJob::Outcome> outcomes (options.inputs.size());
    // Each fetch-and-increment hands a distinct file index to exactly one thread.
    std::atomic<std::size_t> next { 0 };
    // hardware_concurrency may report 0; the max keeps at least one.
    const auto cores = std::max (1u, std::thread::hardware_concurrency());
    const auto wanted = options.jobs > 0 ? static_cast<std::size_t> (options.jobs) : static_cast<std::size_t> (cores);
    // Never more workers than files. With no inputs, the loop below still runs on this thread and
    // finds nothing.
    const auto workers = std::min (options.inputs.size(), wanted);

    // Each worker takes the next file and renders it with a processor of its own.
    const auto work = [&]
    {
        // The flag is checked between files. A file already rendering is cancelled by its own job
        // through the same flag.
        for (auto i = next++; i < options.inputs.size() && ! interrupted.load(); i = next++)
        {
            // Each slot of outcomes is written by the one thread that took its index, so outcomes
            // needs no lock.
            outcomes[i] = vr::render::RenderJob (options, settings, i, display, interrupted).run();

            if (outcomes[i].ok)
                display.finished (outcomes[i].message);
            else
                display.error (outcomes[i].message);
        }
    };

    std::vector<std::thread> threads;

    // Starts at 1 because this thread is itself a worker below.
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back (work);

    work();

    for (auto& thread : threads)
        thread.join();

    return outcomes;
}

void writeReport (const vr::render::RenderOptions& options, const std::vector<vr::render::RenderJob::Outcome>& outcomes)
{
    // Only files that rendered get an entry; failures appear on the display alone.
    juce::Array<juce::var> files;

    for (const auto& outcome : outcomes)
        if (outcome.ok)
            files.add (outcome.report);

    // Once the object is wrapped in a var, the var's reference count owns it.
    auto* root = new juce::DynamicObject();
    root->setProperty ("program", "tolvane-render " + juce::String (JucePlugin_VersionString));
    root->setProperty ("files", files);
    options.reportFile.replaceWithText (juce::JSON::toString (juce::var (root)) + "\n");
}
} // namespace

int main (int argc, char** argv)
{
    // Starts and stops the framework's message manager and other globals for the program's
    // lifetime.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = vr::render::parseCommandLine (arguments);

    if (! parsed.options)
        return usageError (parsed.error);

    const auto& options = *parsed.options;
    // Serves the listings and checks the settings. Each render makes a processor of its own.
    TolvaneProcessor reference;

    switch (options.action)
    {
        case vr::render::RenderOptions::Action::help: std::fputs (vr::render::usageText().toRawUTF8(), stdout); return exitRendered;
        case vr::render::RenderOptions::Action::version: std::printf ("tolvane-render %s\n", JucePlugin_VersionString); return exitRendered;
        case vr::render::RenderOptions::Action::listPresets: std::fputs (vr::render::ProcessorSettings::listPresets (reference).toRawUTF8(), stdout); return exitRendered;
        case vr::render::RenderOptions::Action::listParameters: std::fputs (vr::render::ProcessorSettings::listParameters (reference).toRawUTF8(), stdout); return exitRendered;
        case vr::render::RenderOptions::Action::render: break;
    }

    vr::render::ProcessorSettings settings;

    // The settings are checked before signals are set or any file is read, so a bad value exits
    // with the usage code.
    if (const auto error = settings.load (options, reference); error.isNotEmpty())
        return usageError (error);

    // Ctrl-C cancels at the next block, which removes the unfinished file; a full disk or a file
    // size limit makes the write fail instead of killing the program.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
    std::signal (SIGXFSZ, SIG_IGN);

    const auto outcomes = renderAll (options, settings);

    // A default-constructed File means the option was not given.
    if (options.reportFile != juce::File())
        writeReport (options, outcomes);

    // The state comes only from the first file, and only when that file rendered.
    if (options.saveStateFile != juce::File() && ! outcomes.empty() && outcomes.front().ok)
        options.saveStateFile.replaceWithData (outcomes.front().state.getData(), outcomes.front().state.getSize());

    // An interrupt takes precedence: the program exits with 130 even if some files failed.
    if (interrupted.load())
        return exitInterrupted;

    // If there are no outcomes, all_of is true and the program exits as rendered.
    const auto allRendered = std::all_of (outcomes.begin(), outcomes.end(), [] (const auto& o) { return o.ok; });
    return allRendered ? exitRendered : exitFileFailed;
}
