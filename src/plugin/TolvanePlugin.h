#pragma once

#include "PluginProcessor.h"

// The plug-in as hosts load it: the processor with its editor.
class TolvanePlugin final : public TolvaneProcessor
{
public:
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
};
