// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

#include <ebur128.h>

namespace vr::render
{

// Loudness as delivery standards measure it, by libebur128: gated integrated loudness
// (ITU-R BS.1770-4), loudness range (EBU Tech 3342) and true peak (4x oversampled). A mono file
// counts as one front channel.
class LoudnessMeter
{
public:
    // What a meter measures: the true peak is most of libebur128's work, so a meter can leave it
    // to others (one per channel, on threads of their own) or do nothing else.
    enum class Scope
    {
        everything,
        loudnessOnly,
        truePeakOnly
    };

    LoudnessMeter (int numChannels, double sampleRate, Scope scope = Scope::everything);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    [[nodiscard]] bool isValid() const noexcept { return state != nullptr; }

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    void add (const float* const* channels, int numSamples);

    // Empty when no 400 ms block rises above the absolute gate (silence, or shorter than a block).
    [[nodiscard]] std::optional<double> integratedLufs() const;
    // Empty when there are too few 3 s blocks above the gate to form a range.
    [[nodiscard]] std::optional<double> loudnessRangeLu() const;
    // Empty when every sample was zero.
    [[nodiscard]] std::optional<double> truePeakDbtp() const;

private:
    ebur128_state* state = nullptr;
    int channels = 0;
    std::vector<float> interleaved;
};

} // namespace vr::render
