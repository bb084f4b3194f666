// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterIds.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using vr::test::allValues;
using vr::test::plain;
using vr::test::setPlain;

// Checks the factory program list through the host-facing program calls. It expects twelve fixed
// names with Standard (index 1) current on a new processor, empty names and no effect for indices
// outside 0..11, and renaming ignored. Selecting a program must write the values stored in its
// getPresets() entry and leave hand-set parameters outside that entry alone. Selecting Standard on
// a fresh processor must change no value. Parameters are read and written in plain units through
// the harness helpers setPlain, plain and allValues.
TEST (Presets, TwelveNamedProgramsAndNothingOutsideThem)
{
    TolvaneProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 12);
    EXPECT_EQ (processor.getCurrentProgram(), 1);

    const char* names[] = { "Gentle", "Standard", "Warm Lead", "Lift Quiet Phrases",
                            "Tame Loud Phrases", "Pop Lead", "Ballad", "Rap & Spoken",
                            "Podcast & Voice-over", "Backing Vocals", "Upfront", "Live Vocal" };

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (processor.getProgramName (i), names[i]);

    // Index 12 is one past the last program and −1 one before the first, and both give an empty
    // name.
    EXPECT_EQ (processor.getProgramName (12), "");
    EXPECT_EQ (processor.getProgramName (-1), "");

    // Renaming must be a no-op, so the factory name still reads back afterwards.
    processor.changeProgramName (3, "Mine");
    EXPECT_EQ (processor.getProgramName (3), "Lift Quiet Phrases");
}

TEST (Presets, AnIndexOutsideTheListChangesNothing)
{
    TolvaneProcessor processor;
    // Moving bloom off its default makes the snapshot differ from a processor reset to Standard,
    // so a rejected index that reloaded a program would show up.
    setPlain (processor, vr::ids::bloom, 12.0f);
    const auto before = allValues (processor);

    for (const int index : { 12, -1, 1000 })
    {
        processor.setCurrentProgram (index);
        // The current program stays at its default of 1 for each rejected index, including one far
        // out of range.
        EXPECT_EQ (processor.getCurrentProgram(), 1);
        EXPECT_EQ (allValues (processor), before);
    }
}

TEST (Presets, APresetSetsItsTwelveParametersAndLeavesTheRest)
{
    TolvaneProcessor processor;

    // Settings a preset never touches: a hand-set target, the output stage, the mode...
    const std::pair<const char*, float> untouched[] = { { vr::ids::target, -23.5f }, { vr::ids::musicCalibration, -25.0f }, { vr::ids::mode, 1.0f }, { vr::ids::ride, 3.0f }, { vr::ids::outputTrim, -2.0f }, { vr::ids::ceiling, -4.0f }, { vr::ids::limiter, 0.0f }, { vr::ids::bypass, 1.0f } };

    for (const auto& [id, value] : untouched)
        setPlain (processor, id, value);

    // Program 2 is selected after the hand-set values, so any overlap with the preset would
    // overwrite them and fail the loop below.
    processor.setCurrentProgram (2);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::bloom), 35.0f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::grid), 25.0f);

    for (const auto& [id, value] : untouched)
        EXPECT_NEAR (plain (processor, id), value, 1.0e-4f) << id;

    // Every id and value stored in preset 2 must read back within 1e-4 in plain units.
    for (const auto& [id, value] : processor.getPresets()[2].values)
        EXPECT_NEAR (plain (processor, id), value, 1.0e-4f) << id;

    // Editing afterwards does not change the program.
    setPlain (processor, vr::ids::speed, 12.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
}

TEST (Presets, StandardOnANewProcessorChangesNoValue)
{
    TolvaneProcessor processor;
    const auto before = allValues (processor);
    // Standard is already current and its values must equal the defaults, so selecting it again
    // changes nothing.
    processor.setCurrentProgram (1);
    EXPECT_EQ (allValues (processor), before);
}
