// The launcher's figures: the time to launch as many power-kernel loads as the machine has
// processors, and the time from stopAllProcesses to the last of them gone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/probe_workers.h"
#include "../tests/support/sim_system_fixture.h"
#include "kernel_memory.h"
#include "kernel_table.h"
#include "start_word.h"
#include "workload.h"

namespace {

struct Rig {
    Rig() : sys(simSystemProfile("default")), model(sys.model()) {
        ok = model->initialize(false, false) && kernelmem::map(&mem) == kernelmem::MapResult::Mapped &&
             word.map();
        word.set(1);
        workload.setModel(model.get());
        kernel = findKernel(__builtin_cpu_supports("avx512f") ? "cvt_avx512_smt_pvp_t0_100"
                                                              : "cvt_avx128_smt_pvp_t0_100");
    }
    ~Rig() {
        workload.stopAllProcesses();
        kernelmem::unmap(mem);
    }
    int launch(unsigned ordinal) {
        return workload.launchCoreWorkloadFunc(0, ordinal, reinterpret_cast<void*>(mem.segmentBase),
                                               reinterpret_cast<void*>(mem.roundAddress),
                                               reinterpret_cast<void*>(mem.aux), kernel->entry);
    }

    SimSystem sys;
    std::unique_ptr<SystemStats> model;
    KernelMemory mem;
    StartWord word;
    CWorkload workload;
    const KernelInfo* kernel = nullptr;
    bool ok = false;
};

// False (and the benchmark marked) when the rig could not be built.
bool usable(const Rig& rig, benchmark::State& state) {
    if (rig.ok && rig.kernel) return true;
    state.SkipWithError("no kernel memory or kernel");
    return false;
}

unsigned loadCount(long wanted) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return unsigned(wanted > 0 && wanted < cpus ? wanted : cpus);
}

// Launch of one load per processor (the launch calls only; the loads start after).
void launchAll(benchmark::State& state) {
    Rig rig;
    const unsigned n = loadCount(state.range(0));
    if (!usable(rig, state)) return;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (unsigned j = 0; j < n; ++j) rig.launch(j);
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        rig.workload.stopAllProcesses();
    }
    state.counters["loads"] = n;
}
BENCHMARK(launchAll)->Arg(0)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// From stopAllProcesses to the last load gone, seen through handles of our own.
void stopToLastGone(benchmark::State& state) {
    Rig rig;
    const unsigned n = loadCount(state.range(0));
    if (!usable(rig, state)) return;
    for (auto _ : state) {
        std::vector<int> handles;
        for (unsigned j = 0; j < n; ++j) handles.push_back(openPidfd(rig.launch(j)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // loads running
        auto start = std::chrono::steady_clock::now();
        rig.workload.stopAllProcesses();
        bool gone = allGoneWithin(handles, 5000);
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (int fd : handles) close(fd);
        if (!gone) state.SkipWithError("a load outlived the stop");
    }
    state.counters["loads"] = n;
}
BENCHMARK(stopToLastGone)
    ->Arg(0)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
