/*
 * Inflates one shared compressed sample twice per iteration, first through the decompress() call
 * being measured and then through zlib's uncompress(), and reports both speeds and their quotient.
 * The sample is built on first use, before the timed loop, and kept for the life of the process,
 * so both benchmarks work on the same bytes. Alternating the two sides inside one loop exposes
 * them to much the same machine load.
 */
#include "compression/Compression.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr std::size_t plainSize = std::size_t{256} << 20;

// 256 MiB of compressible text (log-like lines), compressed once per run.
const std::vector<unsigned char>& compressedSample()
{
    static const std::vector<unsigned char> compressed = [] {
        std::vector<unsigned char> plain;
        // The longest line has 59 characters, so 64 spare bytes let the last one run past the
        // target without a reallocation; the resize below cuts the text to exactly 256 MiB.
        plain.reserve(plainSize + 64);
        for (unsigned i = 0; plain.size() < plainSize; ++i) {
            // The unsigned product wraps at 32 bits, which is well defined, and scatters the
            // numbers: i = 0 gives chunk 0, i = 1 gives 2654435761 % 1000003 = 427799.
            const std::string line = "2026-12-16 21:00:00 [Info] chunk " + std::to_string(i * 2654435761U % 1000003U) +
                                     " verified in " + std::to_string(i % 97) + " ms\n";
            plain.insert(plain.end(), line.begin(), line.end());
        }
        plain.resize(plainSize);
        return tolvan::compression::compress(plain);
    }();
    return compressed;
}

std::vector<unsigned char> directInflate(const std::vector<unsigned char>& compressed)
{
    std::vector<unsigned char> output(plainSize);
    uLongf length = static_cast<uLongf>(output.size());
    uncompress(output.data(), &length, compressed.data(), static_cast<uLong>(compressed.size()));
    output.resize(length);
    return output;
}

template <typename Ours>
void compareInflate(benchmark::State& state, Ours&& ours)
{
    using Clock = std::chrono::steady_clock;
    const auto& compressed = compressedSample();
    std::chrono::duration<double> oursTime{};
    std::chrono::duration<double> directTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(ours(compressed));
        oursTime += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(directInflate(compressed));
        directTime += Clock::now() - start;
    }
    const double mebibytes = static_cast<double>(plainSize) / (1 << 20) * static_cast<double>(state.iterations());
    state.counters["ours_MiB/s"] = mebibytes / oursTime.count();
    state.counters["direct_MiB/s"] = mebibytes / directTime.count();
    // Direct time over our time is a ratio of speeds: 1.0 s direct against 1.25 s ours gives 0.8,
    // that is, 80% of the direct speed.
    state.counters["ours/direct"] = directTime.count() / oursTime.count();
    state.counters["ratio_in"] = static_cast<double>(compressed.size()) / static_cast<double>(plainSize);
}

// The caller knows the size (as for downloaded chunks): the output is bounded by it.
void inflate256MiBExpectedSize(benchmark::State& state)
{
    compareInflate(
        state, [](const std::vector<unsigned char>& data) { return tolvan::compression::decompress(data, plainSize); });
}
BENCHMARK(inflate256MiBExpectedSize)->Iterations(3)->Unit(benchmark::kMillisecond);

// The size is not known: the buffer grows from twice the input, under the default cap.
void inflate256MiBUnknownSize(benchmark::State& state)
{
    compareInflate(state, [](const std::vector<unsigned char>& data) { return tolvan::compression::decompress(data); });
}
BENCHMARK(inflate256MiBUnknownSize)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
