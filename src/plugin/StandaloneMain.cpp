// SPDX-License-Identifier: AGPL-3.0-or-later
// The stand-alone program's entry point: the framework's own application, after the answers a
// program owes on the command line. Started from a terminal without a display, the application
// would open its audio device and wait for a window that never comes.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication(); // the framework's stand-alone application

namespace
{
void printUsage()
{
    std::printf ("usage: Tolvane [--help] [--version]\n"
                 "\n"
                 "Tolvane rides the gain of a vocal to a steady level. This is its stand-alone program:\n"
                 "the plug-in's window, playing a recording opened or dropped on it (or the sound card's\n"
                 "or a JACK server's input) through the plug-in, and exporting the ridden file.\n"
                 "\n"
                 "It needs a display. To render files without one, use tolvane-render (tolvane-render --help).\n");
}

bool asks (int argc, char* argv[], const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], option) == 0)
            return true;

    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    if (asks (argc, argv, "--help") || asks (argc, argv, "-h"))
    {
        printUsage();
        return 0;
    }

    if (asks (argc, argv, "--version"))
    {
        std::printf ("Tolvane %s\n", JucePlugin_VersionString);
        return 0;
    }

    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == '\0')
    {
        std::fprintf (stderr, "Tolvane: no display to open its window on (DISPLAY is not set); tolvane-render renders files without one\n");
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
