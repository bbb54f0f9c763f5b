// Cost of one monitor sample through the processor sampler, on a live simulated server of real
// scale: register accesses and time per pass, with all, half or none of the processors busy.
// Servers: the built-in `large` (2 x 28 cores x 2 threads; a pass samples package 0) and a
// profile file of 4 packages (a pass samples every package).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "../tests/support/sim_cpu_fixture.h"
#include "cpuutil.h"
#include "sim/sim_cpu_live.h"
#include "sim/sim_profile_file.h"

namespace {

enum Server { LARGE = 0, FOUR_PACKAGES = 1 };
enum Busy { NONE = 0, HALF = 1, ALL = 2 };

const char kFourPackages[] =
    "base = large\n"
    "name = four-packages\n"
    "packages = 4\n"
    "cores = 20\n"
    "threads = 2\n"
    "bus_numbers = 0x00 0x0a 0x14 0x1e 0x3e 0x3f\n"
    "bus_numbers = 0x40 0x4a 0x54 0x5e 0x7e 0x7f\n"
    "bus_numbers = 0x80 0x8a 0x94 0x9e 0xbe 0xbf\n"
    "bus_numbers = 0xc0 0xca 0xd4 0xde 0xfe 0xff\n";

SimProfile serverProfile(Server which) {
    if (which == LARGE) return simProfileNamed("large");
    SimProfile p;
    std::string error;
    if (!simParseProfileText(kFourPackages, simMachineCpus(), &p, &error)) abort();
    return p;
}

struct Package {
    std::unique_ptr<CPU> cpu;
    std::unique_ptr<CPUUtil> util;
    std::unique_ptr<CPUExtSamples> ext;
};

// One pass of the front end over a package: every sampler in its order.
void samplePackage(Package& p, bool ipc) {
    CPUUtil& u = *p.util;
    CPUExtSamples& ext = *p.ext;
    u.samplePkgPower(ext);
    u.sampleCorePower(ext);
    u.sampleCPUVoltage(ext);
    u.sampleCPUTemp(ext);
    u.sampleCPUFreq(ext);
    u.sampleCPUUtil(ext);
    if (ipc) u.sampleCoreIPC(ext);
    u.sampleCStatesResidency(ext);
}

// Arguments: server, busy share (none, half, all), whether the IPC sampler runs.
void samplerPass(benchmark::State& state) {
    const Server which = Server(state.range(0));
    const Busy busy = Busy(state.range(1));
    const bool ipc = state.range(2) != 0;
    SimProfile profile = serverProfile(which);
    SimProfileOverride identity(profile);
    SimCpuMachine machine(profile, false);
    auto live = SimCpuLive::of(machine.server);
    live->setBusyShare(
        [busy](unsigned os) { return busy == ALL || (busy == HALF && os % 2 == 0) ? 1.0 : 0.0; });
    live->start();

    std::vector<Package> packages;
    const unsigned count = which == LARGE ? 1 : profile.packages;
    unsigned processors = 0;
    for (unsigned pkg = 0; pkg < count; ++pkg) {
        Package p;
        p.cpu = machine.cpu(pkg);
        p.util.reset(new CPUUtil(p.cpu.get(), nullptr, nullptr, &machine.msr, &machine.topology));
        p.util->initialize(true);
        p.ext.reset(new CPUExtSamples(p.cpu->threadCount()));
        processors += p.cpu->threadCount();
        packages.push_back(std::move(p));
    }
    // Two passes to settle the baselines.
    for (int i = 0; i < 2; ++i)
        for (Package& p : packages) samplePackage(p, ipc);

    uint64_t accesses = 0, reads = 0, passes = 0, maxSameRead = 0;
    for (auto _ : state) {
        const uint64_t from = machine.server.log().total();
        for (Package& p : packages) samplePackage(p, ipc);
        state.PauseTiming();
        const uint64_t to = machine.server.log().total();
        accesses += to - from;
        // The log is bounded: count repeats only when the whole pass is still in it.
        std::map<std::tuple<unsigned, uint64_t>, uint64_t> perRegister;
        for (const auto& e : machine.server.log().entries()) {
            if (e.sequence < from || e.write) continue;
            ++reads;
            uint64_t n = ++perRegister[std::make_tuple(e.cpu, e.address)];
            if (n > maxSameRead) maxSameRead = n;
        }
        ++passes;
        state.ResumeTiming();
    }
    state.counters["accesses/pass"] = double(accesses) / double(passes);
    state.counters["reads/pass"] = double(reads) / double(passes);
    state.counters["accesses/processor"] = double(accesses) / double(passes) / processors;
    state.counters["max reads of one register"] = double(maxSameRead);
    for (Package& p : packages) p.util->cleanUp();
}
BENCHMARK(samplerPass)
    ->ArgNames({"server", "busy", "ipc"})
    ->ArgsProduct({{LARGE, FOUR_PACKAGES}, {NONE, HALF, ALL}, {1}})
    ->Args({LARGE, ALL, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
