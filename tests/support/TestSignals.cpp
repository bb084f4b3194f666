// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

namespace vr::test
{

// The phase comes from the sample index rather than being summed, so it does not drift on long
// signals. Sample 0 is always 0.
std::vector<float> sine (double frequencyHz, double amplitude, double sampleRate, std::size_t numSamples)
{
    std::vector<float> out (numSamples);

    for (std::size_t i = 0; i < numSamples; ++i)
        out[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * frequencyHz * static_cast<double> (i) / sampleRate));

    return out;
}

std::vector<float> noise (std::uint32_t seed, float amplitude, std::size_t numSamples)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    std::vector<float> out (numSamples);

    for (auto& x : out)
        x = distribution (generator);

    return out;
}

// Each phrase draws a length of 0.4 to 1.6 s, a pause of 0.05 to 0.4 s, a level of -30 to -16 dB
// and a pitch of 110 to 250 Hz. The same seed therefore gives the same signal.
std::vector<float> speechLike (std::uint32_t seed, double sampleRate, std::size_t numSamples)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<float> out (numSamples, 0.0f);

    std::size_t position = 0;
    // The phase is carried across phrases, so a new pitch starts without a jump in the waveform.
    double phase = 0.0;

    while (position < numSamples)
    {
        const auto phraseLength = static_cast<std::size_t> ((0.4 + 1.2 * unit (generator)) * sampleRate);
        const auto pauseLength = static_cast<std::size_t> ((0.05 + 0.35 * unit (generator)) * sampleRate);
        const auto levelDb = -30.0 + 14.0 * unit (generator);
        const auto amplitude = std::pow (10.0, levelDb / 20.0);
        const auto pitchHz = 110.0 + 140.0 * unit (generator);
        // The last phrase is cut at numSamples, and the final pause may be cut short as well.
        const auto end = std::min (numSamples, position + phraseLength);

        for (auto i = position; i < end; ++i)
        {
            const auto t = static_cast<double> (i - position) / sampleRate;
            // A raised cosine at 4 Hz that is 0 at each phrase start, giving four syllables a
            // second.
            const auto syllable = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * 4.0 * t);
            // Vibrato of ±5% at 3 Hz. Because the frequency moves, the phase is summed step by
            // step.
            phase += 2.0 * std::numbers::pi * pitchHz * (1.0 + 0.05 * std::sin (2.0 * std::numbers::pi * 3.0 * t)) / sampleRate;
            const auto voice = std::sin (phase) + 0.5 * std::sin (2.0 * phase) + 0.25 * std::sin (3.0 * phase) + 0.1 * std::sin (5.0 * phase);
            // The partials sum to at most 1.85, so the peak stays below 1.85 × 0.158 ≈ 0.29 at the
            // loudest phrase level. The ±0.001 noise is added only inside phrases, so pauses stay
            // exactly 0.
            out[i] = static_cast<float> (amplitude * syllable * voice + 0.002 * (unit (generator) - 0.5));
        }

        position = std::min (numSamples, end + pauseLength);
    }

    return out;
}

// An empty stretch has a mean square of 0 and gives the floor. A sine of amplitude 1 has a mean
// square of 0.5, which gives about -3.01 dB.
double rmsDb (std::span<const float> samples)
{
    double sum = 0.0;

    for (const auto x : samples)
        sum += static_cast<double> (x) * static_cast<double> (x);

    const auto meanSquare = samples.empty() ? 0.0 : sum / static_cast<double> (samples.size());
    return meanSquare > 1.0e-20 ? 10.0 * std::log10 (meanSquare) : -200.0;
}

// Correlates the windowed stretch with a cosine and a sine at exactly frequencyHz, which need not
// fall on a DFT bin. The window divides by n, not n-1.
double toneAmplitude (std::span<const float> samples, double frequencyHz, double sampleRate)
{
    const auto n = samples.size();
    const auto w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    double re = 0.0, im = 0.0, windowSum = 0.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n));
        const auto x = static_cast<double> (samples[i]) * window;
        re += x * std::cos (w * static_cast<double> (i));
        im -= x * std::sin (w * static_cast<double> (i));
        windowSum += window;
    }

    // Dividing by the window's sum (about n/2) undoes the window's loss. Doubling adds back the
    // half of a real tone that lies at the negative frequency, so a sine of amplitude A reads
    // about A.
    return 2.0 * std::hypot (re, im) / windowSum;
}

void writeFloatWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    const auto numChannels = static_cast<std::uint16_t> (channels.size());
    // The frame count comes from the first channel, so every other channel must be at least as
    // long.
    const auto numFrames = channels.empty() ? std::size_t { 0 } : channels.front().size();
    const auto dataBytes = static_cast<std::uint32_t> (numFrames * numChannels * sizeof (float));
    const auto rate = static_cast<std::uint32_t> (sampleRate);

    std::ofstream out (path, std::ios::binary);
    // Values are written in host byte order, which matches WAV's little-endian layout only on a
    // little-endian machine.
    const auto put32 = [&out] (std::uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    const auto put16 = [&out] (std::uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };

    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 4 ("WAVE") + 24 (fmt chunk) + 8 (data
    // header) + the samples, which is 36 + dataBytes.
    put32 (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (16);
    put16 (3); // IEEE float
    put16 (numChannels);
    put32 (rate);
    // The byte rate and block align assume 4 bytes per sample, matching the 32 bits written next.
    put32 (rate * numChannels * 4u);
    put16 (static_cast<std::uint16_t> (numChannels * 4u));
    put16 (32);
    out.write ("data", 4);
    put32 (dataBytes);

    std::vector<float> interleaved (numFrames * numChannels);

    for (std::size_t i = 0; i < numFrames; ++i)
        for (std::size_t ch = 0; ch < numChannels; ++ch)
            interleaved[i * numChannels + ch] = channels[ch][i];

    out.write (reinterpret_cast<const char*> (interleaved.data()), static_cast<std::streamsize> (interleaved.size() * sizeof (float)));
}

// Walks the chunks in order. It returns an empty FloatWav if the header is not RIFF/WAVE or if no
// float data chunk follows a suitable fmt chunk.
FloatWav readFloatWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto get16 = [&bytes] (std::size_t at) { std::uint16_t v = 0; std::memcpy (&v, bytes.data() + at, 2); return v; };
    const auto get32 = [&bytes] (std::size_t at) { std::uint32_t v = 0; std::memcpy (&v, bytes.data() + at, 4); return v; };

    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        return {};

    FloatWav wav;
    std::size_t channels = 0;
    bool isFloat = false;

    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto size = get32 (at + 4);
        const auto body = at + 8;

        if (bytes.compare (at, 4, "fmt ") == 0 && size >= 16)
        {
            // In the extensible format (0xfffe), the real tag is the first two bytes of the
            // subformat GUID, found at body offset 24. A tag of 3 means IEEE float, and offset 14
            // holds the bits per sample.
            const auto tag = get16 (body) == 0xfffe && size >= 26 ? get16 (body + 24) : get16 (body);
            channels = get16 (body + 2);
            wav.sampleRate = get32 (body + 4);
            isFloat = tag == 3 && get16 (body + 14) == 32;
        }
        else if (bytes.compare (at, 4, "data") == 0 && isFloat && channels > 0)
        {
            // The size is clamped to the bytes actually present, and partial frames are dropped.
            // For example, 10 bytes of stereo data give 1 frame.
            const auto frames = std::min<std::size_t> (size, bytes.size() - body) / (4 * channels);
            wav.channels.assign (channels, std::vector<float> (frames));

            for (std::size_t i = 0; i < frames; ++i)
                for (std::size_t ch = 0; ch < channels; ++ch)
                    std::memcpy (&wav.channels[ch][i], bytes.data() + body + 4 * (i * channels + ch), 4);

            return wav;
        }

        // Chunks are padded to an even length: a size of 7 puts the next chunk 8 bytes after the
        // body start.
        at = body + size + (size & 1);
    }

    return {};
}

std::string writeWavForInspection (const std::string& name, const std::vector<std::vector<float>>& channels,
                                   double sampleRate)
{
    // The folder comes from a compile-time definition and is created if missing. An existing file
    // of the same name is overwritten.
    const std::filesystem::path folder { TOLVANE_TEST_OUTPUT_DIR };
    std::filesystem::create_directories (folder);
    const auto path = folder / (name + ".wav");
    writeFloatWav (path.string(), channels, sampleRate);
    return path.string();
}

} // namespace vr::test
