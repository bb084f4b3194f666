// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ParameterIds.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using vr::test::allValues;
using vr::test::plain;
using vr::test::setPlain;

namespace
{
// Wraps XML text in the binary layout copyXmlToBinary writes (marker, length, UTF-8 text), so
// hand-written states reach setStateInformation as a host would pass saved bytes. The text must
// parse, because the parsed element is used directly.
juce::MemoryBlock stateBytes (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// Returns the block the processor writes for a host, so it can be decoded or handed to another
// processor.
juce::MemoryBlock saved (TolvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A state as a version of the plug-in before `ceiling` and `limiter` existed wrote it.
const char* const firstVersionState =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<PARAMETERS uiMode="simple">)"
    R"(<PARAM id="bloom" value="20.0"/><PARAM id="bypass" value="0.0"/><PARAM id="detectorWindow" value="120.0"/>)"
    R"(<PARAM id="grid" value="10.0"/><PARAM id="idleReturn" value="1.5"/><PARAM id="idleThreshold" value="-44.0"/>)"
    R"(<PARAM id="kWeighting" value="0.0"/><PARAM id="lookahead" value="30.0"/><PARAM id="mode" value="0.0"/>)"
    R"(<PARAM id="musicCalibration" value="-20.0"/><PARAM id="musicSensitivity" value="0.25"/>)"
    R"(<PARAM id="outputTrim" value="1.5"/><PARAM id="rangeDown" value="3.0"/><PARAM id="rangeUp" value="9.0"/>)"
    R"(<PARAM id="ride" value="0.0"/><PARAM id="speed" value="22.0"/><PARAM id="target" value="-21.0"/>)"
    R"(<PARAM id="tolerance" value="0.5"/></PARAMETERS>)";
} // namespace

TEST (State, ANewProcessorSavesItsDefaultsAndTheVersion)
{
    TolvaneProcessor processor;
    const auto block = saved (processor);

    // More than nine bytes means the eight-byte header, at least one character and the closing
    // zero byte.
    ASSERT_GT (block.getSize(), 9u);
    // The first four bytes, read little-endian, must be the marker copyXmlToBinary puts in front
    // of every XML state.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);
    // The text is stored with its terminating zero byte.
    EXPECT_EQ (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // A new processor has no uiMode property, so the root carries stateVersion alone.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 1);
    // One PARAM per parameter: the 18 in firstVersionState plus ceiling and limiter make 20.
    EXPECT_EQ (xml->getNumChildElements(), 20);

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        // Each saved id must name a parameter of the processor, so a stale or misspelt id fails
        // here.
        auto* parameter = processor.getValueTreeState().getParameter (param->getStringAttribute ("id"));
        ASSERT_NE (parameter, nullptr);
        // The saved value is the plain value, not the 0..1 form, so the normalised default is
        // converted before comparing.
        EXPECT_FLOAT_EQ (static_cast<float> (param->getDoubleAttribute ("value")),
                         parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
}

TEST (State, RoundTripsEveryValueAndTheUiModeButNotTheProgram)
{
    TolvaneProcessor source;
    // Program 7 is chosen on the source only so the restored processor can show it is not carried
    // over.
    source.setCurrentProgram (7);
    // limiter and bypass are set to the opposite of their defaults (on and off), so both toggles
    // must travel through the saved text.
    const std::pair<const char*, float> edits[] = { { vr::ids::target, -26.0f }, { vr::ids::mode, 1.0f }, { vr::ids::ride, -4.5f }, { vr::ids::ceiling, -2.5f }, { vr::ids::limiter, 0.0f }, { vr::ids::bypass, 1.0f }, { vr::ids::bloom, 61.0f }, { vr::ids::musicSensitivity, 0.3f } };

    for (const auto& [id, value] : edits)
        setPlain (source, id, value);

    // The UI mode lives as a property on the tree's root, beside the parameters, and must survive
    // the trip as well.
    source.getValueTreeState().state.setProperty (TolvaneProcessor::uiModeProperty, "advanced", nullptr);
    const auto block = saved (source);

    TolvaneProcessor restored;
    // restored starts from its own defaults, so any value the block fails to carry shows up in the
    // comparison below.
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_EQ (allValues (restored), allValues (source));
    EXPECT_EQ (restored.getValueTreeState().state.getProperty (TolvaneProcessor::uiModeProperty).toString(), "advanced");
    // The source chose program 7 but the restored processor reports 1, so the program index is not
    // part of the saved block.
    EXPECT_EQ (restored.getCurrentProgram(), 1);
}

TEST (State, AnOlderStateLeavesTheNewerParametersAsTheyAre)
{
    TolvaneProcessor processor;
    // ceiling and limiter are moved off their defaults first: a restore that reset parameters
    // missing from the old state would bring them back and fail the checks below.
    setPlain (processor, vr::ids::ceiling, -6.0f);
    setPlain (processor, vr::ids::limiter, 0.0f);

    const auto block = stateBytes (firstVersionState);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (plain (processor, vr::ids::target), -21.0f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::speed), 22.0f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::kWeighting), 0.0f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::musicSensitivity), 0.25f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::ceiling), -6.0f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::limiter), 0.0f);
    // The old root's uiMode attribute is read back into the tree property.
    EXPECT_EQ (processor.getValueTreeState().state.getProperty (TolvaneProcessor::uiModeProperty).toString(), "simple");
}

TEST (State, APartialOrOddStateIsRestoredAsFarAsItGoes)
{
    TolvaneProcessor processor;
    setPlain (processor, vr::ids::ceiling, -6.0f);
    setPlain (processor, vr::ids::target, -30.0f);

    // The lowercase root tag is accepted, while SETTINGS in the next test is refused. One child
    // lacks a value, one names no parameter, and two toggles hold fractions.
    const auto block = stateBytes (R"(<parameters><PARAM id="ceiling"/><PARAM id="limiter" value="0.7"/>)"
                                   R"(<PARAM id="bypass" value="0.3"/><PARAM id="noSuchThing" value="5"/></parameters>)");
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (plain (processor, vr::ids::ceiling), -1.0f); // no value: the default
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::limiter), 1.0f);  // 0.7 counts as on
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::bypass), 0.0f);
    // The host's bypass parameter has to agree with the bypass value read from the state.
    EXPECT_FLOAT_EQ (processor.getBypassParameter()->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (plain (processor, vr::ids::target), -30.0f); // no child: unchanged
}

TEST (State, UnusableDataChangesNothing)
{
    TolvaneProcessor processor;
    setPlain (processor, vr::ids::target, -27.0f);
    // Every case runs on the same processor in turn, so each one must leave this snapshot
    // untouched.
    const auto before = allValues (processor);

    auto wrongMagic = stateBytes (firstVersionState);
    // Changing the first byte breaks the marker while the rest stays valid.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    auto zeroLength = stateBytes (firstVersionState);
    // Bytes 4 to 7 are the length field; zero there claims an empty text.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    juce::MemoryBlock notXml;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<a/>"), notXml);
    // The text starts at byte 8; "<<<<" replaces "<a/>" at the same length, so the header stays
    // consistent while the text no longer parses.
    std::memcpy (static_cast<char*> (notXml.getData()) + 8, "<<<<", 4);

    // Well-formed, with a PARAM that would set target, but under a root other than PARAMETERS, so
    // target must stay at -27.
    const auto otherRoot = stateBytes (R"(<SETTINGS><PARAM id="target" value="-5"/></SETTINGS>)");
    // The first eight bytes of wrongMagic: a header with no text after it.
    const auto eightBytes = juce::MemoryBlock (wrongMagic.getData(), 8);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };

    const Case cases[] = { { "empty", {} }, { "eight bytes", eightBytes }, { "wrong magic", wrongMagic }, { "zero length", zeroLength }, { "not XML", notXml }, { "another root", otherRoot } };

    for (const auto& c : cases)
    {
        processor.setStateInformation (c.data.getData(), static_cast<int> (c.data.getSize()));
        EXPECT_EQ (allValues (processor), before) << c.name;
    }
}

TEST (State, TextOurStatesNeverHoldIsRefusedBeforeTheXmlParserSeesIt)
{
    // Found by fuzzing: the framework's XML parser reads past the end of such text, or never returns.
    TolvaneProcessor processor;
    setPlain (processor, vr::ids::target, -27.0f);
    const auto before = allValues (processor);

    for (const auto* name : { "state/invalid-utf8.state", "state/malformed-utf8.state", "state/stray-declaration.state" })
    {
        juce::MemoryBlock found;
        // Each file comes from the folder named by TOLVANE_FUZZ_CORPUS; one that will not load
        // stops the test instead of passing unchecked.
        ASSERT_TRUE (juce::File (TOLVANE_FUZZ_CORPUS).getChildFile (name).loadFileAsData (found));
        processor.setStateInformation (found.getData(), static_cast<int> (found.getSize()));
        EXPECT_EQ (allValues (processor), before) << name;
    }

    // A valid state whose text ends inside a multi-byte character is refused the same way.
    auto cut = stateBytes (firstVersionState);
    // Dropping the last byte removes the terminating zero, so the text ends on the two appended
    // bytes.
    cut.setSize (cut.getSize() - 1);
    cut.append ("\xe2\x82", 2);
    // The length field is rewritten to the new text size, block size less the eight header bytes,
    // so only the unfinished character, not a header mismatch, gives the block away.
    const auto length = static_cast<juce::uint32> (cut.getSize() - 8);
    std::memcpy (static_cast<char*> (cut.getData()) + 4, &length, 4);
    processor.setStateInformation (cut.getData(), static_cast<int> (cut.getSize()));
    EXPECT_EQ (allValues (processor), before);
}

TEST (State, ARestoredLookaheadReachesTheLatency)
{
    auto processor = vr::test::preparedProcessor();
    const auto block = stateBytes (firstVersionState); // lookahead 30 ms
    processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // The new lookahead reaches the reported latency only after a timer step, so the check follows
    // it.
    processor->runTimerStep();
    // The 1440 samples are the restored 30 ms lookahead at 48 kHz, on top of a further 96 samples.
    EXPECT_EQ (processor->getLatencySamples(), 96 + 1440);
}
