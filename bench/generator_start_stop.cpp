// The generator's figures.
// - Start skew: loads waiting at the start word the way the barrier kernels do (pause, then
//   the kernels' own _sync_test, again until it gives 1), pinned one per processor; after
//   the word is set, the spread between the first and the last load leaving the barrier,
//   and the time from the store to the last one. Many release rounds per set of loads: each
//   load goes back to its barrier when the word is cleared.
// - Stop: a generator thread running a processor test with real kernels on as many slots
//   as asked; the time from kill() to the last load gone, and to kill() returning (which
//   includes the join of the generator thread).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/probe_workers.h"
#include "../tests/support/zorcli_sim_fixture.h"
#include "kernel_memory.h"
#include "pmax_sync.h"
#include "zorgen.h"

namespace {

unsigned loadCount(long wanted) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return unsigned(wanted > 0 && wanted < cpus ? wanted : cpus);
}

uint64_t nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Shared with the loads: per load, the round it is waiting for and when it left the barrier.
struct Board {
    volatile uint64_t left[64];
    volatile int waiting[64];  // the round the load has reached its barrier for
};

Board* g_board;

// A load's life: at the barrier, stamp on release, wait for the word to clear, again.
void barrierLoad(void* slot, void*, void*) {
    const int i = int(reinterpret_cast<intptr_t>(slot));
    for (int round = 1;; ++round) {
        __atomic_store_n(&g_board->waiting[i], round, __ATOMIC_RELEASE);
        do _mm_pause();
        while (_sync_test() != 1);
        g_board->left[i] = nowNs();
        while (_sync_test() != 0) _mm_pause();
    }
}

struct Front {
    Front() : fe("default") {
        fe.cli.quietMode = true;
        fe.cli.runStop.setClockScale(0.0001);
        ok = fe.initialized && fe.cli.init();
    }
    ~Front() { fe.cli.quit(); }
    SimFrontEnd fe;
    bool ok = false;
};

void startSkew(benchmark::State& state) {
    Front front;
    const unsigned n = loadCount(state.range(0));
    void* shared = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (!front.ok || shared == MAP_FAILED) {
        state.SkipWithError("no simulated front end or shared page");
        return;
    }
    g_board = static_cast<Board*>(shared);
    std::unique_ptr<ZORGen> gen(new ZORGen(&front.fe.cli));
    gen->initPmax();
    ZORGen::setStartWord(0);
    for (unsigned j = 0; j < n; ++j)
        ZORGen::m_workload.launchCoreWorkloadFunc(0, j, reinterpret_cast<void*>(intptr_t(j)), nullptr,
                                                  nullptr, barrierLoad);
    std::vector<double> spread, last;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (unsigned j = 0; j < n; ++j)
            while (__atomic_load_n(&g_board->waiting[j], __ATOMIC_ACQUIRE) < round) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // every load deep in its barrier
        for (unsigned j = 0; j < n; ++j) g_board->left[j] = 0;
        const uint64_t set = nowNs();
        ZORGen::setStartWord(1);
        uint64_t first = UINT64_MAX, latest = 0;
        for (unsigned j = 0; j < n; ++j) {
            uint64_t t;
            while ((t = g_board->left[j]) == 0) _mm_pause();
            first = std::min(first, t);
            latest = std::max(latest, t);
        }
        ZORGen::setStartWord(0);
        spread.push_back(double(latest - first) / 1000.0);
        last.push_back(double(latest - set) / 1000.0);
        state.SetIterationTime(double(latest - first) / 1e9);
    }
    ZORGen::m_workload.stopAllProcesses();
    gen.reset();
    munmap(shared, sizeof(Board));
    state.counters["loads"] = n;
    state.counters["spread_p50_us"] = percentile(spread, 0.5);
    state.counters["spread_p99_us"] = percentile(spread, 0.99);
    state.counters["set_to_last_p99_us"] = percentile(last, 0.99);
}
BENCHMARK(startSkew)
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

void stopToLastGone(benchmark::State& state) {
    Front front;
    KernelMemory mem;
    const unsigned n = loadCount(state.range(0));
    if (!front.ok || kernelmem::map(&mem) != kernelmem::MapResult::Mapped) {
        state.SkipWithError("no simulated front end or kernel memory");
        return;
    }
    ZORCli& z = front.fe.cli;
    for (CCPUData& pkg : z.cpuData)
        for (CCoreData& core : pkg.cores)
            core.kernelArgs[0] = core.kernelArgs[1] = KernelArgs{mem.segmentBase, mem.roundAddress, mem.aux};
    z.ct = 5;
    z.cp = 100;
    z.cpuCoreMask = n >= 2 ? (uint64_t(1) << (n / 2)) - 1 : 1;
    z.cpuThreadMask = n >= 2 ? 0x3 : 0x1;
    std::vector<double> gone, returned;
    for (auto _ : state) {
        z.runStop.reset();
        z.runStop.setClockScale(0.0001);
        ZORGen gen(&z);
        gen.execute();
        while (ZORGen::m_workload.processIds().size() < (n / 2) * 2 + (n < 2 ? 1 : 0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // loads running
        std::vector<int> fds;
        for (pid_t pid : ZORGen::m_workload.processIds()) fds.push_back(openPidfd(pid));
        const auto start = std::chrono::steady_clock::now();
        gen.kill();
        const auto killed = std::chrono::steady_clock::now();
        allGoneWithin(fds, 5000);
        const auto end = std::chrono::steady_clock::now();
        for (int fd : fds) close(fd);
        gone.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        returned.push_back(std::chrono::duration<double, std::milli>(killed - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    kernelmem::unmap(mem);
    state.counters["loads"] = (n / 2) * 2 + (n < 2 ? 1 : 0);
    state.counters["gone_p50_ms"] = percentile(gone, 0.5);
    state.counters["gone_max_ms"] = percentile(gone, 1.0);
    state.counters["kill_return_p50_ms"] = percentile(returned, 0.5);
}
BENCHMARK(stopToLastGone)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
