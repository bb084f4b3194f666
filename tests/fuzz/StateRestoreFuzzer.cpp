// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: whatever a host hands setStateInformation, the processor survives it, keeps
// its parameters in range and still saves a state it can read back.

#include "ParameterIds.h"
#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Kept to the end of the process: destroying them at exit would race the framework's own
    // static shutdown, which is not what is being tested.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new TolvaneProcessor();
    juce::ignoreUnused (juce);

    processor.setStateInformation (data, static_cast<int> (size));

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();

        if (! (value >= 0.0f && value <= 1.0f))
            std::abort();
    }

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    return 0;
}
