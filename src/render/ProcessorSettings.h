#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TolvaneProcessor;

namespace vr::render
{

// The settings a render starts from: a saved state, then a factory preset, then single
// parameters, each checked before any file is touched.
class ProcessorSettings
{
public:
    // Reads and checks everything the options name. Empty when all is valid, else a usage error.
    [[nodiscard]] juce::String load (const RenderOptions& options, TolvaneProcessor& reference);

    // Applies the checked settings to a processor (each render has its own).
    void applyTo (TolvaneProcessor& processor) const;

    [[nodiscard]] juce::String describePreset() const { return presetName; }

    [[nodiscard]] static juce::String listPresets (TolvaneProcessor& processor);
    [[nodiscard]] static juce::String listParameters (TolvaneProcessor& processor);

private:
    [[nodiscard]] static int findPreset (TolvaneProcessor& processor, const juce::String& nameOrIndex);
    [[nodiscard]] static std::optional<float> parseValue (juce::RangedAudioParameter& parameter, const juce::String& text);

    juce::MemoryBlock state;
    int presetIndex = -1;
    juce::String presetName;
    std::vector<std::pair<juce::String, float>> values; // id, plain value
};

} // namespace vr::render
