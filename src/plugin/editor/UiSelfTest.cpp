// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UiSelfTest.h"

#include <cstdio>

namespace
{
void printLine (const juce::String& line)
{
    // Each line is flushed at once, so it reaches the reader even if the program quits or times
    // out right after.
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}
} // namespace

bool UiSelfTest::isRequested (juce::AudioProcessor::WrapperType wrapperType)
{
    // Only the stand-alone wrapper counts; a plug-in build ignores the flag even if its process
    // was started with it.
    return wrapperType == juce::AudioProcessor::wrapperType_Standalone
           && juce::JUCEApplicationBase::getCommandLineParameterArray().contains (flag);
}

TolvaneEditor::Seams UiSelfTest::makeSeams()
{
    // The trace function is the only owner of the self-test, so the test lives as long as some
    // copy of the seams' trace does.
    auto selfTest = std::make_shared<UiSelfTest>();
    TolvaneEditor::Seams seams;
    seams.trace = [selfTest] (const juce::String& line) { selfTest->observe (line); };
    return seams;
}

UiSelfTest::UiSelfTest()
{
    printLine ("self-test: started");
    startTimer (timeLimitMs);
}

UiSelfTest::~UiSelfTest()
{
    stopTimer();
}

void UiSelfTest::observe (const juce::String& line)
{
    if (line.startsWith ("event "))
    {
        // The word after "event " up to the next space: "event status {...}" gives "status", and a
        // bare "event meter" gives "meter".
        const auto name = line.fromFirstOccurrenceOf ("event ", false, false).upToFirstOccurrenceOf (" ", false, false);
        // Every event is counted, repeats included, so the first eventsToSee (3) of each name are
        // always printed.
        const auto firstOnes = ++eventCounts[name] <= eventsToSee;

        // Meters change with every frame; any other event is printed again when it changes.
        if (firstOnes || (name != "meter" && line != lastPrinted[name]))
            printLine (line.replaceCharacters ("\r\n", "  "));

        lastPrinted[name] = line;
    }
    else
    {
        printLine (line);
        // Stays true once any line was exactly "call uiReady".
        uiReadyCalled = uiReadyCalled || line == "call uiReady";
    }

    // Events keep arriving during the hold after passing; finished keeps finish from running
    // twice.
    if (! finished && hasSeenEnough())
        finish (0);
}

bool UiSelfTest::hasSeenEnough() const
{
    const auto count = [this] (const char* name) {
        const auto found = eventCounts.find (name);
        return found != eventCounts.end() ? found->second : 0;
    };

    // With uiReady called, 3 status events and 2 meter events, this is still false; the third
    // meter event passes.
    return uiReadyCalled && count ("status") >= eventsToSee && count ("meter") >= eventsToSee;
}

void UiSelfTest::timerCallback()
{
    if (! finished)
    {
        printLine ("self-test: timed out");
        finish (1);
    }
}

void UiSelfTest::finish (int exitCode)
{
    finished = true;
    // Stopping the timer means timerCallback does not fire during the hold and report a timeout
    // after a pass.
    stopTimer();
    printLine (exitCode == 0 ? "self-test: passed" : "self-test: failed");

    // The window stays up a moment after passing, so that a screenshot can show the page.
    juce::Timer::callAfterDelay (exitCode == 0 ? holdAfterPassingMs : 0, [exitCode] {
        // Nothing is set if the application instance is gone by the time the delay ends.
        if (auto* application = juce::JUCEApplicationBase::getInstance())
        {
            application->setApplicationReturnValue (exitCode);
            juce::JUCEApplicationBase::quit();
        }
    });
}
