// Cost of one monitor sample of a package through the processor sampler, on a live simulated
// server of real scale (2 x 28 cores x 2 threads): every pass reads hundreds of registers.
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/support/sim_cpu_fixture.h"
#include "cpuutil.h"
#include "sim/sim_cpu_live.h"

namespace {

// Which samplers a pass runs: 1 all, 0 all but IPC.
void samplerPass(benchmark::State& state) {
    const bool ipc = state.range(0) != 0;
    SimProfile p = simProfileNamed("large");
    SimProfileOverride identity(p);
    SimCpuMachine machine(p, false);
    SimCpuLive::of(machine.server)->start();
    std::unique_ptr<CPU> cpu = machine.cpu(0);
    CPUUtil util(cpu.get(), nullptr, nullptr, &machine.msr, &machine.topology);
    util.initialize(true);
    CPUExtSamples ext(cpu->threadCount());
    for (auto _ : state) {
        util.samplePkgPower(ext);
        util.sampleCPUVoltage(ext);
        util.sampleCPUTemp(ext);
        util.sampleCPUFreq(ext);
        util.sampleCPUUtil(ext);
        if (ipc) util.sampleCoreIPC(ext);
        util.sampleCStatesResidency(ext);
        benchmark::DoNotOptimize(ext.avgFrequency);
    }
    util.cleanUp();
}
BENCHMARK(samplerPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
