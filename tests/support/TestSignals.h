// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vr::test
{

[[nodiscard]] std::vector<float> sine (double frequencyHz, double amplitude, double sampleRate, std::size_t numSamples);

// Uniform white noise in [-amplitude, amplitude] from a fixed seed.
[[nodiscard]] std::vector<float> noise (std::uint32_t seed, float amplitude, std::size_t numSamples);

// Speech-like material: harmonic "syllables" with a moving pitch and phrase levels up to 14 dB
// apart, separated by short pauses, so a ride has something to do.
[[nodiscard]] std::vector<float> speechLike (std::uint32_t seed, double sampleRate, std::size_t numSamples);

// RMS level in dB of a stretch (floor -200).
[[nodiscard]] double rmsDb (std::span<const float> samples);

// Amplitude of one frequency component (Goertzel over the stretch, Hann window compensated).
[[nodiscard]] double toneAmplitude (std::span<const float> samples, double frequencyHz, double sampleRate);

// Writes a 32-bit float WAV (one vector per channel) to a path.
void writeFloatWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate);

// Reads a 32-bit float WAV (plain or extensible) into one vector per channel; empty channels and a
// rate of 0 when the file is not one.
struct FloatWav
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
};

[[nodiscard]] FloatWav readFloatWav (const std::string& path);

// Writes a 32-bit float WAV into the build's test-output folder, for a look at a failing signal.
// Returns the path written.
std::string writeWavForInspection (const std::string& name, const std::vector<std::vector<float>>& channels,
                                   double sampleRate);

} // namespace vr::test
