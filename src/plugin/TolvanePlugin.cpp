// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TolvanePlugin.h"

#include "PluginEditor.h"
#include "UiSelfTest.h"

// Gives the processor its editor, built with self-test seams when the wrapper asks for the UI
// self-test.
juce::AudioProcessorEditor* TolvanePlugin::createEditor()
{
    return new TolvaneEditor (*this, UiSelfTest::isRequested (wrapperType) ? UiSelfTest::makeSeams() : TolvaneEditor::Seams {});
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The framework's factory for the plug-in instance a host loads.
    return new TolvanePlugin();
}
