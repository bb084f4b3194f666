// Rides a mono recording through the engine with the plug-in's default settings, reading raw
// 32-bit float samples on standard input and writing the ridden samples, aligned with the input,
// on standard output. Prints the level spread over active passages before and after on stderr.
//
//   tolvane-ride-demo SAMPLE_RATE < in.f32 > out.f32

#include "RiderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
vr::dsp::RiderEngine::Parameters pluginDefaults()
{
    vr::dsp::RiderEngine::Parameters p;
    p.speedDbPerSecond = 40.0f;
    p.lookaheadMs = 100.0f;
    p.detectorWindowMs = 50.0f;
    return p;
}

std::vector<float> readAll (std::FILE* in)
{
    std::vector<float> samples;
    float buffer[4096];

    for (std::size_t n; (n = std::fread (buffer, sizeof (float), 4096, in)) > 0;)
        samples.insert (samples.end(), buffer, buffer + n);

    return samples;
}

// Levels of 400 ms windows above -50 dB RMS: the spoken passages.
std::vector<double> activeLevels (const std::vector<float>& samples, double sampleRate)
{
    const auto window = static_cast<std::size_t> (0.4 * sampleRate);
    std::vector<double> levels;

    for (std::size_t start = 0; start + window <= samples.size(); start += window)
    {
        double sum = 0.0;

        for (std::size_t i = start; i < start + window; ++i)
            sum += static_cast<double> (samples[i]) * static_cast<double> (samples[i]);

        const auto db = 10.0 * std::log10 (sum / static_cast<double> (window) + 1.0e-20);

        if (db > -50.0)
            levels.push_back (db);
    }

    std::sort (levels.begin(), levels.end());
    return levels;
}

double percentile (const std::vector<double>& sorted, double p)
{
    return sorted.empty() ? -120.0 : sorted[static_cast<std::size_t> (p * static_cast<double> (sorted.size() - 1))];
}

void report (const char* label, const std::vector<float>& samples, double sampleRate)
{
    const auto levels = activeLevels (samples, sampleRate);
    const auto p10 = percentile (levels, 0.1), p50 = percentile (levels, 0.5), p90 = percentile (levels, 0.9);
    std::fprintf (stderr, "%-7s level over speech: 10%% %6.1f dB, median %6.1f dB, 90%% %6.1f dB, spread %5.1f dB\n",
                  label, p10, p50, p90, p90 - p10);
}
} // namespace

int main (int argc, char** argv)
{
    const auto sampleRate = argc > 1 ? std::atof (argv[1]) : 0.0;

    if (sampleRate < 8000.0 || sampleRate > 384000.0)
    {
        std::fprintf (stderr, "usage: tolvane-ride-demo SAMPLE_RATE < in.f32 > out.f32\n");
        return 2;
    }

    const auto input = readAll (stdin);
    constexpr std::size_t blockSize = 512;

    vr::dsp::RiderEngine engine;
    engine.setParameters (pluginDefaults());
    engine.prepare (sampleRate, blockSize, 1);

    // Run the latency's worth of silence on so the output lines up with the input.
    const auto latency = static_cast<std::size_t> (vr::dsp::RiderEngine::latencySamplesFor (sampleRate, pluginDefaults().lookaheadMs));
    auto audio = input;
    audio.resize (input.size() + latency, 0.0f);

    for (std::size_t start = 0; start < audio.size(); start += blockSize)
    {
        float* channel[] = { audio.data() + start };
        engine.process (channel, std::min (blockSize, audio.size() - start));
    }

    const std::vector<float> output (audio.begin() + static_cast<std::ptrdiff_t> (latency), audio.end());
    std::fwrite (output.data(), sizeof (float), output.size(), stdout);

    report ("before", input, sampleRate);
    report ("after", output, sampleRate);
    return 0;
}
