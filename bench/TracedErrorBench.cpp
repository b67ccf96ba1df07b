#include "error_handling/TracedError.h"

#include <benchmark/benchmark.h>

// Building and dropping an error must stay cheap: most are caught without their text being asked for.
static void tracedErrorConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        tolvan::error_handling::TracedError error("benchmark");
        benchmark::DoNotOptimize(error);
    }
}
BENCHMARK(tracedErrorConstruction);
