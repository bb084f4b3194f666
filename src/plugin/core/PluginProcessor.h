// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "FactoryPresets.h"
#include "FilePlayer.h"
#include "ParameterTable.h"
#include "RideAutomationBridge.h"
#include "RiderEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

// The plug-in's audio processor: owns the parameters, the ride engine, the presets and the ride
// automation bridge; runs the engine once per block and publishes what the editor shows. It knows
// no editor: the plug-in (TolvanePlugin) adds one, and the command-line renderer runs without.
class TolvaneProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener,
                         private juce::Timer
{
public:
    using Observation = vr::dsp::RiderEngine::Observation;

    static constexpr int observationCapacity = 4096;
    static constexpr std::size_t maxSidechainChannels = 2;
    static constexpr double learnSeconds = 6.0;
    static const juce::Identifier stateVersionProperty;
    static const juce::Identifier uiModeProperty;

    TolvaneProcessor();
    ~TolvaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override { player.audioStopped(); }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override;
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Latency in samples for a sample rate and a lookahead setting (0 without a rate).
    [[nodiscard]] static int latencySamplesFor (double sampleRate, float lookaheadMs) noexcept;

    // Message thread: writes a learned level into `target`, limited to its range, in one gesture.
    void applyLearnedTarget (float levelDb);

    // One tick of the 50 ms timer; public so tests can drive it without waiting.
    void runTimerStep() { timerCallback(); }

    // What the editor reads and writes, from the message thread.
    [[nodiscard]] juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    [[nodiscard]] juce::AbstractFifo& getObservationQueue() noexcept { return observationQueue; }
    [[nodiscard]] const std::array<Observation, observationCapacity>& getObservationBuffer() const noexcept { return observationBuffer; }
    [[nodiscard]] const std::vector<vr::Preset>& getPresets() const noexcept { return presets; }
    [[nodiscard]] vr::RideAutomationBridge* getRideBridge() noexcept { return rideBridge.get(); }
    [[nodiscard]] FilePlayer& getPlayer() noexcept { return player; }

    void requestLearn() noexcept;
    void requestLearnCancel() noexcept;
    [[nodiscard]] bool isLearning() const noexcept { return learning.load(); }
    [[nodiscard]] float getLearnProgress() const noexcept { return learnProgress.load(); }
    [[nodiscard]] int getLearnCount() const noexcept { return learnCount.load(); }
    [[nodiscard]] float getLastLearnedTarget() const noexcept { return lastLearnedTarget.load(); }

    // A conversation's render: the other voices' tracks (one channel each, at most
    // RiderEngine::maxOtherVoices, as long as the next block) that the next processBlock's ride
    // listens to, so that it holds while one of them leads. The pointers are used by that call only.
    void setOtherVoices (std::span<const float* const> channels) noexcept;

    // Message thread, as an editor opens: its first meter event then carries only what happened
    // since. The audio thread may be writing: only the reader's side moves.
    void discardUnreadObservations() noexcept;

private:
    static BusesProperties makeBuses();
    void timerCallback() override;

    [[nodiscard]] vr::dsp::RiderEngine::Parameters takeSnapshot (bool sidechainEnabled) const noexcept;
    [[nodiscard]] bool isSidechainConnected() const noexcept;
    [[nodiscard]] bool isTransportPlaying() const;
    void restartStreamAfterPlayback (bool playing) noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;
    [[nodiscard]] std::size_t findSidechainChannels (juce::AudioBuffer<float>& buffer,
                                                     std::array<const float*, maxSidechainChannels>& channels) const noexcept;
    void runEngine (std::span<float* const> main, std::span<const float* const> sidechain, std::size_t offset,
                    std::size_t count) noexcept;
    void handLearnRequestsToEngine() noexcept;
    void queueObservations() noexcept;
    void publishLearnerStatus() noexcept;
    void normaliseBooleans();
    void keepCurrentValuesOfMissingParameters (juce::ValueTree& restored) const;
    void resetObservationQueue() noexcept;

    juce::AudioProcessorValueTreeState valueTreeState;
    vr::dsp::RiderEngine engine;
    juce::AbstractFifo observationQueue { observationCapacity };
    std::array<Observation, observationCapacity> observationBuffer {};
    FilePlayer player;
    std::unique_ptr<vr::RideAutomationBridge> rideBridge;
    std::array<std::atomic<float>*, vr::numParameters> rawValues {}; // in the parameter table's order
    juce::AudioParameterBool* bypassParameter = nullptr;
    std::atomic<bool> latencyDirty { true };
    std::vector<vr::Preset> presets;
    int currentProgram = 1;
    std::size_t numChannels = 0;
    bool sidechainHeard = false;      // audio thread: the sidechain has carried sound since preparing
    bool transportWasPlaying = false; // audio thread: as the previous block found it
    bool wasNonRealtime = false;      // audio thread: as the previous block found it
    std::array<const float*, vr::dsp::RiderEngine::maxOtherVoices> otherVoices {};
    std::size_t numOtherVoices = 0; // set for one block at a time, by a conversation's render

    std::atomic<bool> learnRequest { false };
    std::atomic<bool> learnCancelRequest { false };
    std::atomic<bool> learnResultReady { false };
    std::atomic<bool> learning { false };
    std::atomic<float> learnProgress { 0.0f };
    std::atomic<float> learnedLevel { -18.0f };
    std::atomic<int> learnCount { 0 };
    std::atomic<float> lastLearnedTarget { -18.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneProcessor)
};
