// Cost of one register access on the simulated server: a monitor sample reads hundreds.
#include <benchmark/benchmark.h>

#include "sim/sim_msr.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_server.h"

namespace {

// Built on the first call and never deleted, so every benchmark in the process, including the
// three threads of msrReadFromThreads, shares one server. The static's initialization runs once
// even when threads reach it together.
SimServer& server() {
    static SimServer* s = [] {
        SimProfile p;
        simBuiltinProfile("large", 8, &p);
        SimServer::Options o;
        o.populate = false;
        auto* made = new SimServer(p, "", o);
        // Only the two registers the benchmarks touch are defined, one of package scope and one of
        // thread scope.
        made->defineMsr(0x1A2, SimRegisterDef(SimScope::Package, 0x640000));
        made->defineMsr(0x19C, SimRegisterDef(SimScope::Thread));
        return made;
    }();
    return *s;
}

void msrRead(benchmark::State& state) {
    SimMSR msr(server());
    unsigned value[2];
    unsigned cpu = 0;
    for (auto _ : state) {
        msr.read(cpu, 0x19C, value);
        // Successive reads go to processors 0 to 111 in turn.
        cpu = (cpu + 1) % 112;
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(msrRead);

void msrWrite(benchmark::State& state) {
    SimMSR msr(server());
    unsigned value[2] = {1, 0};
    // Every write goes to processor 3.
    for (auto _ : state) msr.write(3, 0x19C, value);
}
BENCHMARK(msrWrite);

void msrReadFromThreads(benchmark::State& state) {
    SimMSR msr(server());
    unsigned value[2];
    // Each thread reads the package-scope register on the processor numbered by its thread index,
    // 0 to 2.
    for (auto _ : state) msr.read(unsigned(state.thread_index()), 0x1A2, value);
}
BENCHMARK(msrReadFromThreads)->Threads(3);

}  // namespace

BENCHMARK_MAIN();
