// SPDX-License-Identifier: AGPL-3.0-or-later
// RiderEngine::process on stereo 48 kHz audio in 512-sample blocks, with the plug-in's default
// settings, and again with the tone stages on. Reports ns per stereo frame and the real-time factor.

#include "KWeightingFilter.h"
#include "RiderEngine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::size_t blockSize = 512;
constexpr std::size_t numBlocks = 64;

// A vocal-like stereo source: a gated harmonic tone with noise, levels moving by phrase.
std::array<std::vector<float>, 2> makeSource()
{
    std::mt19937 generator (1234);
    std::uniform_real_distribution<float> jitter (-0.01f, 0.01f);
    std::array<std::vector<float>, 2> source;

    for (auto& channel : source)
        channel.resize (blockSize * numBlocks);

    for (std::size_t i = 0; i < blockSize * numBlocks; ++i)
    {
        const auto t = static_cast<double> (i) / sampleRate;
        const auto phrase = 0.05 + 0.4 * (0.5 + 0.5 * std::sin (2.0 * std::numbers::pi * 0.7 * t));
        const auto voice = std::sin (2.0 * std::numbers::pi * 180.0 * t) + 0.4 * std::sin (2.0 * std::numbers::pi * 360.0 * t);
        source[0][i] = static_cast<float> (phrase * voice) + jitter (generator);
        source[1][i] = static_cast<float> (0.8 * phrase * voice) + jitter (generator);
    }

    return source;
}

void reportFrames (benchmark::State& state)
{
    const auto frames = static_cast<double> (state.iterations()) * static_cast<double> (blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

// Hands out the source's blocks in turn, to be processed in place; the source is restored,
// untimed, once per pass.
class SourceBlocks
{
public:
    explicit SourceBlocks (benchmark::State& s) : state (s) {}

    std::array<float*, 2> next()
    {
        if (block == numBlocks)
        {
            state.PauseTiming();
            work = source;
            block = 0;
            state.ResumeTiming();
        }

        const auto offset = block++ * blockSize;
        return { work[0].data() + offset, work[1].data() + offset };
    }

private:
    benchmark::State& state;
    const std::array<std::vector<float>, 2> source = makeSource();
    std::array<std::vector<float>, 2> work = source;
    std::size_t block = 0;
};

void runEngine (benchmark::State& state, vr::dsp::RiderEngine::Parameters parameters)
{
    vr::dsp::RiderEngine engine;
    engine.prepare (sampleRate, blockSize, 2);
    SourceBlocks blocks (state);

    for (auto _ : state)
    {
        const auto channels = blocks.next();
        engine.setParameters (parameters);
        engine.process (channels, blockSize);
        benchmark::DoNotOptimize (channels[0]);
        benchmark::ClobberMemory();
    }

    reportFrames (state);
}

void BM_RiderEngineDefaults (benchmark::State& state)
{
    runEngine (state, vr::dsp::RiderEngine::Parameters {});
}

void BM_RiderEngineBloomGrid50 (benchmark::State& state)
{
    vr::dsp::RiderEngine::Parameters parameters;
    parameters.bloomPercent = 50.0f;
    parameters.gridPercent = 50.0f;
    runEngine (state, parameters);
}

// The peer measured in the same run: only the stereo K-weighting filter, the least any level
// measurement of this kind must do, over the same blocks.
void BM_KWeightingOnly (benchmark::State& state)
{
    vr::dsp::KWeightingFilter filter;
    filter.prepare (sampleRate, blockSize, 2);
    SourceBlocks blocks (state);

    for (auto _ : state)
    {
        const auto channels = blocks.next();

        for (std::size_t ch = 0; ch < 2; ++ch)
            filter.process (ch, { channels[ch], blockSize });

        benchmark::ClobberMemory();
    }

    reportFrames (state);
}
} // namespace

BENCHMARK (BM_KWeightingOnly);
BENCHMARK (BM_RiderEngineDefaults);
BENCHMARK (BM_RiderEngineBloomGrid50);

BENCHMARK_MAIN();
