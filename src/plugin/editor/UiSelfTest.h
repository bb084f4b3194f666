// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "PluginEditor.h"

#include <map>
#include <memory>

// A diagnostic run of the stand-alone program, started with --ui-self-test: prints the page's
// resource requests, native calls, first events and later changes of every event but the meter
// to stdout, and quits with status 0 once the page has called uiReady and the editor has sent
// "status" and "meter" events (after a hold, in which a screenshot or a drop can be made), or
// with status 1 when that has not happened within the time limit.
class UiSelfTest final : private juce::Timer
{
public:
    static constexpr const char* flag = "--ui-self-test";
    static constexpr int timeLimitMs = 30000;
    static constexpr int eventsToSee = 3;
    static constexpr int holdAfterPassingMs = 5000;

    [[nodiscard]] static bool isRequested (juce::AudioProcessor::WrapperType wrapperType);

    // Editor seams whose trace feeds a new self-test.
    [[nodiscard]] static TolvaneEditor::Seams makeSeams();

    UiSelfTest();
    ~UiSelfTest() override;

    void observe (const juce::String& line);

private:
    void timerCallback() override;
    [[nodiscard]] bool hasSeenEnough() const;
    void finish (int exitCode);

    std::map<juce::String, int> eventCounts;
    std::map<juce::String, juce::String> lastPrinted;
    bool uiReadyCalled = false;
    bool finished = false;
};
