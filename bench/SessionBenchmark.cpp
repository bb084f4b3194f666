// SPDX-License-Identifier: AGPL-3.0-or-later
// What Tolvane costs in a session: instances of the built VST3, loaded through the framework's
// hosting classes as a host loads them, each riding stereo 48 kHz speech at the default settings,
// processed one after another on one thread as a host's audio thread would. The peer, measured in
// the same run, is the ride engine alone on the same audio. Prints the cost per instance and block
// at 64 and 4096 samples, the resident memory each further instance takes (without an editor, and
// what one open editor adds, its web view's processes included), and last the largest number of
// instances that keeps up with real time at 64-sample blocks.
// Usage: tolvane_session_bench TOLVANE.vst3 [INSTANCES] [SECONDS] [REPETITIONS]

#include "RiderEngine.h"
#include "TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Speech
{
    std::vector<float> left, right;
};

Speech makeSpeech (double seconds)
{
    const auto n = static_cast<std::size_t> (seconds * sampleRate);
    Speech s { vr::test::speechLike (21, sampleRate, n), vr::test::speechLike (22, sampleRate, n) };
    return s;
}

// Resident memory of a process in bytes, from /proc.
double residentBytes (pid_t pid)
{
    std::ifstream statm ("/proc/" + std::to_string (pid) + "/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE));
}

// This process and every process below it (the web view's helper and WebKit's own).
double residentBytesWithChildren (pid_t root)
{
    double total = residentBytes (root);

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        // Walk up the parents: a descendant of root counts.
        for (auto pid = entry.getFileName().getIntValue(); pid > 1;)
        {
            std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
            std::string line;
            std::getline (stat, line);
            const auto afterName = line.rfind (')');

            if (afterName == std::string::npos)
                break;

            std::istringstream fields (line.substr (afterName + 2));
            char state = 0;
            int parent = 0;
            fields >> state >> parent;

            if (parent == root)
            {
                total += residentBytes (entry.getFileName().getIntValue());
                break;
            }

            pid = parent;
        }
    }

    return total;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct Session
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    int blockSize = 64;
};

std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                                                         int blockSize)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        std::fprintf (stderr, "could not load the plug-in: %s\n", error.toRawUTF8());
        std::exit (1);
    }

    // A vocal track: stereo in and out, nothing routed to the sidechain.
    auto layout = instance->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    for (int bus = 1; bus < layout.inputBuses.size(); ++bus)
        layout.inputBuses.getReference (bus) = juce::AudioChannelSet::disabled();

    instance->setBusesLayout (layout);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

// Seconds of wall time per instance and block, riding `seconds` of speech through every instance.
double secondsPerInstanceBlock (Session& session, const Speech& speech, double seconds)
{
    const auto blockSize = session.blockSize;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto blocks = static_cast<std::size_t> (seconds * sampleRate) / static_cast<std::size_t> (blockSize);
    const auto length = speech.left.size() - static_cast<std::size_t> (blockSize);
    const auto start = std::chrono::steady_clock::now();

    for (std::size_t b = 0; b < blocks; ++b)
    {
        const auto at = (b * static_cast<std::size_t> (blockSize)) % length;

        for (auto& instance : session.instances)
        {
            buffer.copyFrom (0, 0, speech.left.data() + at, blockSize);
            buffer.copyFrom (1, 0, speech.right.data() + at, blockSize);
            instance->processBlock (buffer, midi);
        }
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double> (blocks * session.instances.size());
}

// The peer: the ride engine alone, with the plug-in's defaults, on the same audio and blocks.
double engineSecondsPerBlock (const Speech& speech, int blockSize, double seconds)
{
    const vr::dsp::RiderEngine::Parameters parameters; // the plug-in's defaults
    vr::dsp::RiderEngine engine;
    engine.setParameters (parameters);
    engine.prepare (sampleRate, static_cast<std::size_t> (blockSize), 2);

    std::vector<float> left (static_cast<std::size_t> (blockSize)), right (static_cast<std::size_t> (blockSize));
    float* channels[] = { left.data(), right.data() };
    const auto blocks = static_cast<std::size_t> (seconds * sampleRate) / static_cast<std::size_t> (blockSize);
    const auto length = speech.left.size() - static_cast<std::size_t> (blockSize);
    const juce::ScopedNoDenormals noDenormals; // as every host's audio thread, and the plug-in itself
    const auto start = std::chrono::steady_clock::now();

    for (std::size_t b = 0; b < blocks; ++b)
    {
        const auto at = (b * static_cast<std::size_t> (blockSize)) % length;
        std::copy_n (speech.left.data() + at, blockSize, left.data());
        std::copy_n (speech.right.data() + at, blockSize, right.data());
        engine.setParameters (parameters);
        engine.process (channels, static_cast<std::size_t> (blockSize));
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double> (blocks);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: tolvane_session_bench TOLVANE.vst3 [INSTANCES] [SECONDS] [REPETITIONS]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::String bundle (argv[1]);
    const auto count = argc > 2 ? std::max (2, std::atoi (argv[2])) : 64;
    const auto seconds = argc > 3 ? std::atof (argv[3]) : 2.0;
    const auto repetitions = argc > 4 ? std::max (1, std::atoi (argv[4])) : 5;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle);

    if (descriptions.isEmpty())
    {
        std::fprintf (stderr, "no VST3 plug-in in %s\n", bundle.toRawUTF8());
        return 1;
    }

    const auto speech = makeSpeech (10.0);
    double costAt64 = 0.0;

    std::printf ("%d instances of %s, stereo 48 kHz speech, default settings, one thread, median of %d runs of %.1f s\n", count,
                 bundle.toRawUTF8(), repetitions, seconds);
    std::printf ("%-12s %18s %18s %12s %16s\n", "block", "us per instance", "engine alone (us)", "x peer", "x real time each");

    for (const auto blockSize : { 64, 4096 })
    {
        Session session;
        session.blockSize = blockSize;

        for (int i = 0; i < count; ++i)
            session.instances.push_back (loadInstance (format, *descriptions[0], blockSize));

        secondsPerInstanceBlock (session, speech, 0.5); // settle: caches, first allocations

        // The instances really ride: a block in the middle of the speech comes out changed.
        {
            juce::AudioBuffer<float> probe (2, blockSize);
            juce::MidiBuffer midi;
            const auto at = speech.left.size() / 2;
            probe.copyFrom (0, 0, speech.left.data() + at, blockSize);
            probe.copyFrom (1, 0, speech.right.data() + at, blockSize);
            session.instances.front()->processBlock (probe, midi);

            if (probe.getMagnitude (0, blockSize) <= 0.0f || std::equal (speech.left.data() + at, speech.left.data() + at + blockSize, probe.getReadPointer (0)))
            {
                std::fprintf (stderr, "the hosted plug-in does not process\n");
                return 1;
            }
        }

        std::vector<double> runs, peerRuns;

        for (int r = 0; r < repetitions; ++r)
        {
            runs.push_back (secondsPerInstanceBlock (session, speech, seconds));
            peerRuns.push_back (engineSecondsPerBlock (speech, blockSize, seconds * count));
        }

        const auto cost = median (runs), peer = median (peerRuns);
        const auto budget = blockSize / sampleRate;
        std::printf ("%-12d %18.2f %18.2f %12.2f %16.0f\n", blockSize, cost * 1.0e6, peer * 1.0e6, cost / peer, budget / cost);

        if (blockSize == 64)
            costAt64 = cost;
    }

    // Memory: what each further instance adds, then what one open editor adds.
    {
        Session session;
        const auto before = residentBytes (getpid());
        const auto added = std::max (8, count / 2);

        for (int i = 0; i < added; ++i)
            session.instances.push_back (loadInstance (format, *descriptions[0], 512));

        session.blockSize = 512;
        secondsPerInstanceBlock (session, speech, 0.2);
        const auto after = residentBytes (getpid());
        std::printf ("\nresident memory per further instance, no editor: %.2f MB (%d instances added)\n",
                     (after - before) / added / 1.0e6, added);

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        {
            const auto withoutEditor = residentBytesWithChildren (getpid());
            std::unique_ptr<juce::AudioProcessorEditor> editor (session.instances.front()->createEditor());

            if (editor != nullptr)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (4000); // the helper starts, the page loads
                std::printf ("resident memory one open editor adds, its web view's processes included: %.1f MB\n",
                             (residentBytesWithChildren (getpid()) - withoutEditor) / 1.0e6);
                editor.reset();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            }
        }
        else
        {
            std::printf ("no display: the editor's memory is not measured (run under xvfb-run)\n");
        }
    }

    const auto budget64 = 64.0 / sampleRate;
    std::printf ("instances at 64-sample blocks, stereo 48 kHz, one core: %d\n", static_cast<int> (budget64 / costAt64));
    return 0;
}
