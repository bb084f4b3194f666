// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "AutomationLane.h"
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

    // The lane --ride-automation plays back, if any.
    [[nodiscard]] const std::optional<AutomationLane>& getRideAutomation() const noexcept { return rideAutomation; }

    // Settings the render overrides, for the user to know (printed unless --quiet).
    [[nodiscard]] const juce::StringArray& getNotices() const noexcept { return notices; }
    // Options that would do nothing as set (printed even with --quiet).
    [[nodiscard]] const juce::StringArray& getWarnings() const noexcept { return warnings; }

    [[nodiscard]] static juce::String listPresets (TolvaneProcessor& processor);
    [[nodiscard]] static juce::String listParameters();

private:
    [[nodiscard]] static int findPreset (TolvaneProcessor& processor, const juce::String& nameOrIndex);
    [[nodiscard]] static juce::String presetsLike (TolvaneProcessor& processor, const juce::String& text);
    [[nodiscard]] static std::optional<float> parseValue (juce::RangedAudioParameter& parameter, const juce::String& text);
    [[nodiscard]] static float plainValue (TolvaneProcessor& processor, const char* id);
    static void setPlainValue (TolvaneProcessor& processor, const char* id, float value);
    [[nodiscard]] bool isSetExplicitly (const char* id) const;
    void applyStateAndPreset (TolvaneProcessor& processor) const;
    void collectNotices (const RenderOptions& options, TolvaneProcessor& reference);

    juce::MemoryBlock state;
    int presetIndex = -1;
    juce::String presetName;
    std::vector<std::pair<juce::String, float>> values; // id, plain value
    std::optional<AutomationLane> rideAutomation;
    juce::StringArray notices, warnings;
};

} // namespace vr::render
