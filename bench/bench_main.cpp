// The main of the benchmarks that can run scripts: Google Benchmark's, with
// the scripts' time limits reading a clock that never moves, as in the
// tests, so that a busy machine cannot stop the scripts a benchmark loads
// its world with.
#include <benchmark/benchmark.h>

#include "support/lua_clock.h"

int main(int argc, char** argv) {
    DaxLuaBudget::setClock(stoppedLuaClock);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
