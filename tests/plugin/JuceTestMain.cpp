// SPDX-License-Identifier: AGPL-3.0-or-later
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor and its bridge own timers, which need the message manager; tests call the timer
// steps themselves instead of running the message loop.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
