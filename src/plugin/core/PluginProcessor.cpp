// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PluginProcessor.h"

#include "ParameterIds.h"
#include "ParameterLayout.h"
#include "SampleGuard.h"

#include <algorithm>
#include <cmath>

const juce::Identifier TolvaneProcessor::stateVersionProperty { "stateVersion" };
const juce::Identifier TolvaneProcessor::uiModeProperty { "uiMode" };

namespace
{
constexpr int timerIntervalMs = 50;
constexpr int currentStateVersion = 1;
constexpr auto lookaheadIndex = vr::parameterIndex (vr::ids::lookahead);

// Our states are plain ASCII (ids, numbers, the UI mode's keywords) with one XML declaration at the
// start and no comments, CDATA or other markup declarations.
bool isPlainStateText (const char* text, int length) noexcept
{
    for (int i = 0; i < length && text[i] != 0; ++i)
    {
        const auto c = static_cast<unsigned char> (text[i]);

        if (c >= 0x7f || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            return false;

        if (c == '<' && i + 1 < length && (text[i + 1] == '!' || (text[i + 1] == '?' && i > 0)))
            return false;
    }

    return true;
}

// The framework's binary XML container, read as getXmlFromBinary does, but refusing text that our
// states never hold: on malformed multi-byte characters the XML parser reads past the end of the
// text, and on a stray declaration inside an unclosed element it never returns (both found by
// fuzzing the state restore).
std::unique_ptr<juce::XmlElement> parseStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (storedLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = std::min (sizeInBytes - 8, storedLength);

    if (! isPlainStateText (text, length))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, length));
}

bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

juce::AudioProcessor::BusesProperties TolvaneProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
}

TolvaneProcessor::TolvaneProcessor()
    : juce::AudioProcessor (makeBuses()),
      valueTreeState (*this, nullptr, "PARAMETERS", vr::createParameterLayout()),
      player (wrapperType == wrapperType_Standalone),
      presets (vr::createFactoryPresets())
{
    observationBuffer.fill (Observation {});

    for (std::size_t i = 0; i < rawValues.size(); ++i)
        rawValues[i] = valueTreeState.getRawParameterValue (vr::parameterTable[i].id);

    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (valueTreeState.getParameter (vr::ids::bypass));

    if (auto* ride = valueTreeState.getParameter (vr::ids::ride))
        rideBridge = std::make_unique<vr::RideAutomationBridge> (*ride);

    valueTreeState.addParameterListener (vr::ids::lookahead, this);
    startTimer (timerIntervalMs);
}

TolvaneProcessor::~TolvaneProcessor()
{
    stopTimer();
    valueTreeState.removeParameterListener (vr::ids::lookahead, this);
    rideBridge.reset();
}

const juce::String TolvaneProcessor::getName() const
{
    return "Tolvane";
}

int TolvaneProcessor::latencySamplesFor (double sampleRate, float lookaheadMs) noexcept
{
    if (sampleRate <= 0.0)
        return 0;

    return static_cast<int> (vr::dsp::RiderEngine::latencySamplesFor (sampleRate, lookaheadMs));
}

bool TolvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();

    if (mainIn != layouts.getMainOutputChannelSet() || ! isMonoOrStereo (mainIn))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        return sidechain.isDisabled() || isMonoOrStereo (sidechain);
    }

    return true;
}

vr::dsp::RiderEngine::Parameters TolvaneProcessor::takeSnapshot (bool sidechainEnabled) const noexcept
{
    vr::dsp::RiderEngine::Parameters p;

    for (std::size_t i = 0; i < vr::numParameters; ++i)
    {
        const auto& spec = vr::parameterTable[i];
        const auto value = rawValues[i]->load (std::memory_order_relaxed);

        if (spec.number != nullptr)
            p.*spec.number = value;
        else if (spec.flag != nullptr)
            p.*spec.flag = value > 0.5f;
    }

    p.sidechainEnabled = sidechainEnabled;
    return p;
}

void TolvaneProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto channels = std::max (getMainBusNumInputChannels(), getMainBusNumOutputChannels());
    numChannels = channels < 2 ? 1 : 2;

    engine.setParameters (takeSnapshot (false));
    engine.prepare (sampleRate, static_cast<std::size_t> (std::max (samplesPerBlock, 1)), numChannels);
    resetObservationQueue();
    sidechainHeard = false;

    if (sampleRate > 0.0 && player.isEnabled())
        player.prepare (sampleRate);

    setLatencySamples (latencySamplesFor (sampleRate, rawValues[lookaheadIndex]->load()));
    latencyDirty = false;
}

bool TolvaneProcessor::isSidechainConnected() const noexcept
{
    if (getBusCount (true) < 2)
        return false;

    const auto* sidechain = getBus (true, 1);
    return sidechain != nullptr && sidechain->getCurrentLayout().size() > 0;
}

bool TolvaneProcessor::isTransportPlaying() const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            return position->getIsPlaying();

    return false;
}

void TolvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void TolvaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass (LV2's enable port): the same soft bypass as the parameter, in time.
    process (buffer, true);
}

void TolvaneProcessor::setOtherVoices (std::span<const float* const> channels) noexcept
{
    numOtherVoices = std::min (channels.size(), otherVoices.size());
    std::copy_n (channels.begin(), numOtherVoices, otherVoices.begin());
}

void TolvaneProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    const auto n = buffer.getNumSamples();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, n);

    if (n <= 0)
        return;

    // A loaded file replaces the live input before anything else sees it.
    if (player.isLoaded())
    {
        auto mainInput = getBusBuffer (buffer, true, 0);
        player.render (mainInput);
    }

    auto snapshot = takeSnapshot (false);
    snapshot.bypass = snapshot.bypass || hostBypassed;
    engine.setParameters (snapshot);
    const auto playing = isTransportPlaying();
    restartStreamAfterPlayback (playing);
    const auto restarts = engine.getRestartCount();
    handLearnRequestsToEngine();

    std::array<float*, 2> mainChannels {};
    const auto numMain = std::min (static_cast<std::size_t> (std::max (getMainBusNumOutputChannels(), 0)), numChannels);

    for (std::size_t ch = 0; ch < numMain; ++ch)
        mainChannels[ch] = buffer.getWritePointer (static_cast<int> (ch));

    std::array<const float*, maxSidechainChannels> sidechainChannels {};
    const auto numSidechain = findSidechainChannels (buffer, sidechainChannels);
    const auto length = static_cast<std::size_t> (n);

    // Hosts that cannot leave the sidechain unconnected feed it digital silence: it counts as
    // connected from its first non-zero sample on, split there so that the block size changes
    // nothing.
    const auto silentLead = sidechainHeard ? 0 : vr::dsp::samplesBeforeSound (std::span<const float* const> { sidechainChannels.data(), numSidechain }, length);

    if (silentLead > 0)
        runEngine ({ mainChannels.data(), numMain }, {}, 0, silentLead);

    if (silentLead < length)
    {
        sidechainHeard = true;
        snapshot.sidechainEnabled = true;
        engine.setParameters (snapshot);
        runEngine ({ mainChannels.data(), numMain }, { sidechainChannels.data(), numSidechain }, silentLead, length - silentLead);
    }

    if (engine.getRestartCount() != restarts)
        sidechainHeard = false;

    numOtherVoices = 0;
    publishLearnerStatus();

    if (rideBridge != nullptr)
    {
        rideBridge->setRideValue (engine.getGainDb());
        rideBridge->setWriting (playing && ! snapshot.readMode && ! snapshot.bypass);
    }
}

void TolvaneProcessor::restartStreamAfterPlayback (bool playing) noexcept
{
    // After the transport stops, or when the host switches to offline rendering for a bounce, the
    // stream starts afresh once all is silent, as a render of the file does: nothing of what was
    // played before (the gain, the detectors, the update phase, the sidechain heard) carries over
    // into the next playback or the bounce. Waiting for silence cuts nothing still to be heard,
    // and a host that reports the transport late (LV2 hosts send the speed when it changes) still
    // finds the stream restarted before the sound. A jump while playing (a loop) keeps the stream.
    const auto offline = isNonRealtime();

    if ((transportWasPlaying && ! playing) || offline != wasNonRealtime)
        engine.restartOnceSilent();

    transportWasPlaying = playing;
    wasNonRealtime = offline;
}

std::size_t TolvaneProcessor::findSidechainChannels (juce::AudioBuffer<float>& buffer,
                                                     std::array<const float*, maxSidechainChannels>& channels) const noexcept
{
    if (! isSidechainConnected())
        return 0;

    const auto first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
    const auto available = std::min (buffer.getNumChannels() - first, getBus (true, 1)->getNumberOfChannels());
    const auto count = std::min (static_cast<std::size_t> (std::max (available, 0)), maxSidechainChannels);

    for (std::size_t ch = 0; ch < count; ++ch)
        channels[ch] = buffer.getReadPointer (first + static_cast<int> (ch));

    return count;
}

void TolvaneProcessor::runEngine (std::span<float* const> main, std::span<const float* const> sidechain, std::size_t offset,
                                  std::size_t count) noexcept
{
    std::array<float*, 2> mainAt {};
    std::array<const float*, maxSidechainChannels> sidechainAt {};
    std::array<const float*, vr::dsp::RiderEngine::maxOtherVoices> othersAt {};

    for (std::size_t ch = 0; ch < main.size(); ++ch)
        mainAt[ch] = main[ch] + offset;

    for (std::size_t ch = 0; ch < sidechain.size(); ++ch)
        sidechainAt[ch] = sidechain[ch] + offset;

    for (std::size_t ch = 0; ch < numOtherVoices; ++ch)
        othersAt[ch] = otherVoices[ch] + offset;

    engine.process ({ mainAt.data(), main.size() }, { sidechainAt.data(), sidechain.size() }, { othersAt.data(), numOtherVoices },
                    count);
    queueObservations();
}

void TolvaneProcessor::handLearnRequestsToEngine() noexcept
{
    // A cancel and a start in the same block end with a fresh learn running.
    if (learnCancelRequest.exchange (false))
        engine.getLearner().cancel();

    if (learnRequest.exchange (false))
        engine.getLearner().start (learnSeconds);
}

void TolvaneProcessor::queueObservations() noexcept
{
    const auto observations = engine.getObservations();
    const auto count = std::min (static_cast<int> (observations.size()), observationQueue.getFreeSpace());

    if (count <= 0)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    observationQueue.prepareToWrite (count, start1, size1, start2, size2);
    std::copy_n (observations.begin(), size1, observationBuffer.begin() + start1);
    std::copy_n (observations.begin() + size1, size2, observationBuffer.begin() + start2);
    observationQueue.finishedWrite (size1 + size2);
}

void TolvaneProcessor::publishLearnerStatus() noexcept
{
    using State = vr::dsp::TargetLearner::State;
    auto& learner = engine.getLearner();
    const auto state = learner.getState();

    if (state == State::Done)
    {
        learnedLevel = learner.getLearnedDb();
        learner.acknowledge();
        learnResultReady = true;
    }

    learning = state == State::Learning;
    learnProgress = learner.getProgress();
}

void TolvaneProcessor::requestLearn() noexcept
{
    learnCancelRequest = false;
    learnRequest = true;
}

void TolvaneProcessor::requestLearnCancel() noexcept
{
    learnRequest = false;
    learnCancelRequest = true;
}

void TolvaneProcessor::timerCallback()
{
    // A file that played to its end without looping goes back to the start, paused.
    if (player.takeEndReached())
        player.seek (0.0);

    if (learnResultReady.exchange (false))
        applyLearnedTarget (learnedLevel.load());

    if (latencyDirty.exchange (false))
    {
        const auto latency = latencySamplesFor (getSampleRate(), rawValues[lookaheadIndex]->load());

        if (latency != getLatencySamples())
            setLatencySamples (latency);
    }
}

void TolvaneProcessor::applyLearnedTarget (float levelDb)
{
    if (auto* target = valueTreeState.getParameter (vr::ids::target))
    {
        const auto& range = target->getNormalisableRange();
        const auto clamped = juce::jlimit (range.start, range.end, levelDb);
        target->beginChangeGesture();
        target->setValueNotifyingHost (target->convertTo0to1 (clamped));
        target->endChangeGesture();
        lastLearnedTarget = clamped;
    }

    ++learnCount;
}

void TolvaneProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == vr::ids::lookahead)
        latencyDirty = true;
}

void TolvaneProcessor::resetObservationQueue() noexcept
{
    observationQueue.reset(); // the write position, then the read position
}

void TolvaneProcessor::discardUnreadObservations() noexcept
{
    observationQueue.finishedRead (observationQueue.getNumReady());
}

int TolvaneProcessor::getNumPrograms()
{
    return static_cast<int> (presets.size());
}

const juce::String TolvaneProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};

    return presets[static_cast<std::size_t> (index)].name;
}

void TolvaneProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    currentProgram = index;

    for (const auto& [id, value] : presets[static_cast<std::size_t> (index)].values)
        if (auto* parameter = valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void TolvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = valueTreeState.copyState();
    state.setProperty (stateVersionProperty, currentStateVersion, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TolvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateXml (data, sizeInBytes);

    // The tag comparison ignores case; a state of any version is restored the same way.
    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    keepCurrentValuesOfMissingParameters (restored);
    valueTreeState.replaceState (restored);
    normaliseBooleans();
}

void TolvaneProcessor::keepCurrentValuesOfMissingParameters (juce::ValueTree& restored) const
{
    // The framework would reset a parameter without a child to its default; a state saved before
    // that parameter existed must leave it as it is.
    static const juce::Identifier paramType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

    for (const auto& spec : vr::parameterTable)
    {
        const auto* id = spec.id;

        if (restored.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, valueTreeState.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (child, nullptr);
    }
}

void TolvaneProcessor::normaliseBooleans()
{
    for (auto* parameter : getParameters())
    {
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            const auto normalised = parameter->getValue() >= 0.5f ? 1.0f : 0.0f;

            if (std::abs (parameter->getValue() - normalised) > 1.0e-6f)
                parameter->setValueNotifyingHost (normalised);
        }
    }
}
