// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FileRenderJob.h"
#include "ParameterIds.h"
#include "ParameterTable.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace vr::test
{

// Sets a parameter to a plain value, with host notification, as a host or the editor would.
inline void setPlain (TolvaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float plain (TolvaneProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// Every parameter's plain value by id, to compare a processor before and after.
inline std::map<std::string, float> allValues (TolvaneProcessor& processor)
{
    std::map<std::string, float> values;

    for (const auto& spec : vr::parameterTable)
        values[spec.id] = plain (processor, spec.id);

    return values;
}

// A stereo-in, stereo-out processor with the sidechain, prepared as a host would.
inline std::unique_ptr<TolvaneProcessor> preparedProcessor (double sampleRate = 48000.0, int blockSize = 512)
{
    auto processor = std::make_unique<TolvaneProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Waits (at most 20 s) for an export job's thread to leave the running state.
inline void waitWhileRunning (const FileRenderJob& job)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (job.getState() == FileRenderJob::State::running && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

// A play head whose transport the test starts and stops.
class ManualPlayHead final : public juce::AudioPlayHead
{
public:
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};

} // namespace vr::test
