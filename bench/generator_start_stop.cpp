// The generator's figures. Run (under a minute on a quiet machine; as root, so that the release
// may take its real-time priority):
//   cmake --build build -j3 --target bench_generator_start_stop && build/bench/bench_generator_start_stop
// - Start skew: loads waiting at the start word the way the barrier kernels do (pause, then
//   the kernels' own _sync_test, again until it gives 1), pinned one per processor: 2 loads,
//   half the processors, all but one and every processor (loads 2, -2, -1, 0). The word is
//   released by the generator's own release (ZORGen::releaseAndBurst: sleep the pre-release
//   time, store, sleep the burst), and the stamps are read after the burst. The spread is
//   the time between the first and the last load leaving the barrier. rt:1 is the release as
//   the program makes it; rt:0 has the real-time priority refused (the release at ordinary
//   priority, as without the right to it); the counter "rt" says whether the priority was
//   really had.
//   Beside each row, the machine's own floor, measured twice: just before the row's loads
//   start and just after they are all gone (the benchmark has no other thread then; a row
//   that finds one fails). A pinned thread on every processor reads the time-stamp counter
//   back to back; the floor is the p99, over 1 ms windows, of the longest gap between two
//   consecutive reads (timer interrupts, the hypervisor). No release is tighter than what the
//   machine takes from a spinning thread anyway, so p99_over_floor (against the lower floor)
//   compares across machines; two floors far apart say that the machine was not quiet.
//   From the same reads, stall_any_p99_us (the lower of the two): at evenly spread instants,
//   the longest stall still ahead of any one processor, its p99. A release to every
//   processor meets that from the machine alone, so a spread p99 near it is the machine's.
//   Run it alone on the machine.
// - Stop: a generator thread running a processor test with real kernels on as many slots
//   as asked; the time from kill() to the last load gone, and to kill() returning (which
//   includes the join of the generator thread).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../tests/support/probe_workers.h"
#include "../tests/support/zorcli_sim_fixture.h"
#include "kernel_memory.h"
#include "pmax_sync.h"
#include "release_priority.h"
#include "sim/sim_scheduler.h"
#include "zorgen.h"

namespace {

unsigned machineCpus() { return unsigned(sysconf(_SC_NPROCESSORS_ONLN)); }

// 0 is every processor, -1 all but one, -2 half of them; any other count as it is (at most
// every processor).
unsigned loadCount(long wanted) {
    const long cpus = long(machineCpus());
    const long n = wanted == 0 ? cpus : wanted == -1 ? cpus - 1 : wanted == -2 ? cpus / 2 : wanted;
    return unsigned(std::max(1L, std::min(n, cpus)));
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

void pinTo(unsigned cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Time-stamp counter ticks per microsecond, against the monotonic clock over 20 ms.
double ticksPerMicro() {
    const uint64_t t0 = nowNs(), c0 = __rdtsc();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t t1 = nowNs(), c1 = __rdtsc();
    return double(c1 - c0) * 1000.0 / double(t1 - t0);
}

constexpr int kFloorWindows = 500;  // of 1 ms, on every processor
constexpr double kStallMicros = 2;  // shorter gaps between two reads are the reads themselves
constexpr int kInstants = 20000;

struct Floor {
    double windowP99;    // the floor (see the top of this file)
    double anyStallP99;  // at an instant, the longest stall still ahead of any processor: p99
};

// The machine's floor, in microseconds: a pinned spinner on every processor at once.
Floor machineFloor() {
    struct Stall {
        uint64_t start, ticks;
    };
    struct Spinner {
        std::vector<uint64_t> worst;  // per window
        std::vector<Stall> stalls;    // in time order
        uint64_t first = 0, last = 0;
    };
    const unsigned cpus = machineCpus();
    const double perMicro = ticksPerMicro();
    const uint64_t window = uint64_t(perMicro * 1000.0), stall = uint64_t(perMicro * kStallMicros);
    std::vector<Spinner> spin(cpus);
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> spinners;
    for (unsigned cpu = 0; cpu < cpus; ++cpu)
        spinners.emplace_back([&, cpu] {
            Spinner& me = spin[cpu];
            me.stalls.reserve(size_t(kFloorWindows) * 64);
            pinTo(cpu);
            ready.fetch_add(1);
            while (ready.load() < cpus) _mm_pause();
            uint64_t prev = __rdtsc(), end = prev + window, longest = 0;
            me.first = prev;
            while (me.worst.size() < size_t(kFloorWindows)) {
                const uint64_t t = __rdtsc();
                longest = std::max(longest, t - prev);
                if (t - prev > stall) me.stalls.push_back({prev, t - prev});
                prev = t;
                if (t < end) continue;
                me.worst.push_back(longest);
                longest = 0;
                end += window;
            }
            me.last = prev;
        });
    for (std::thread& t : spinners) t.join();
    std::vector<double> gaps;
    uint64_t from = 0, to = UINT64_MAX;
    for (const Spinner& each : spin) {
        for (uint64_t ticks : each.worst) gaps.push_back(double(ticks) / perMicro);
        from = std::max(from, each.first);
        to = std::min(to, each.last);
    }
    // Instants spread evenly over the time every spinner ran.
    std::vector<double> ahead;
    for (int i = 0; i < kInstants && from < to; ++i) {
        const uint64_t at = from + uint64_t(double(to - from) * (i + 0.5) / kInstants);
        uint64_t longest = 0;
        for (const Spinner& each : spin) {
            auto after = std::upper_bound(each.stalls.begin(), each.stalls.end(), at,
                                          [](uint64_t t, const Stall& s) { return t < s.start; });
            if (after == each.stalls.begin()) continue;
            const Stall& s = *(after - 1);
            if (s.start + s.ticks > at) longest = std::max(longest, s.start + s.ticks - at);
        }
        ahead.push_back(double(longest) / perMicro);
    }
    return {percentile(gaps, 0.99), percentile(ahead, 0.99)};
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

// The generator's own times are seconds; these keep a round short while the loads still sit
// in their barrier for milliseconds before each release, and vary so that the releases do not
// keep one phase to the timer tick.
constexpr uint64_t kHeldMicros = 2000, kHeldSpreadMicros = 1000, kBurstMicros = 1000;
constexpr uint64_t kPollMicros = 100;

void sleepMicros(uint64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

// The threads of this process (the benchmark's own and any left over).
size_t processThreads() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// One row's rounds: the loads held at the word, released by the generator's release, their
// stamps read after the burst sleep. Returns once every load is gone and the front end is
// closed; false (with the reason) when the row could not run.
bool releaseRounds(benchmark::State& state, unsigned n, std::vector<double>* spread, bool* raised) {
    Front front;
    void* shared = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (!front.ok || shared == MAP_FAILED) {
        state.SkipWithError("no simulated front end or shared page");
        return false;
    }
    front.fe.cli.runStop.setClockScale(1.0);
    SimScheduler::refuse(state.range(1) == 0 ? SimScheduler::kRealTime : 0);
    {
        ReleasePriority probe;
        *raised = probe.raised();
    }
    g_board = static_cast<Board*>(shared);
    std::unique_ptr<ZORGen> gen(new ZORGen(&front.fe.cli));
    gen->initPmax();
    ZORGen::setStartWord(0);
    for (unsigned j = 0; j < n; ++j)
        ZORGen::m_workload.launchCoreWorkloadFunc(0, j, reinterpret_cast<void*>(intptr_t(j)), nullptr,
                                                  nullptr, barrierLoad);
    int round = 0;
    uint32_t draw = 12345;
    for (auto _ : state) {
        ++round;
        for (unsigned j = 0; j < n; ++j)
            while (__atomic_load_n(&g_board->waiting[j], __ATOMIC_ACQUIRE) < round) sleepMicros(kPollMicros);
        for (unsigned j = 0; j < n; ++j) g_board->left[j] = 0;
        draw = draw * 1103515245u + 12345u;
        ZORGen::releaseAndBurst(kHeldMicros + (draw >> 8) % kHeldSpreadMicros, [] { return kBurstMicros; });
        uint64_t first = UINT64_MAX, latest = 0;
        for (unsigned j = 0; j < n; ++j) {
            uint64_t t;
            while ((t = g_board->left[j]) == 0) sleepMicros(kPollMicros);
            first = std::min(first, t);
            latest = std::max(latest, t);
        }
        ZORGen::setStartWord(0);
        spread->push_back(double(latest - first) / 1000.0);
        state.SetIterationTime(double(latest - first) / 1e9);
    }
    // Waits until every load is gone.
    ZORGen::m_workload.stopAllProcesses();
    SimScheduler::refuse(0);
    gen.reset();
    munmap(shared, sizeof(Board));
    return true;
}

void startSkew(benchmark::State& state) {
    const unsigned n = loadCount(state.range(0));
    if (n > 64) {
        state.SkipWithError("more processors than the board holds");
        return;
    }
    // The floors only mean something with nothing of this process running beside them.
    if (processThreads() != 1) {
        state.SkipWithError("threads of an earlier row still running");
        return;
    }
    const Floor before = machineFloor();
    std::vector<double> spread;
    bool raised = false;
    if (!releaseRounds(state, n, &spread, &raised)) return;
    if (processThreads() != 1) {
        state.SkipWithError("threads of this row still running after it");
        return;
    }
    const Floor after = machineFloor();
    const double floor = std::min(before.windowP99, after.windowP99);
    const double p99 = percentile(spread, 0.99);
    state.counters["loads"] = n;
    state.counters["rt"] = raised;
    state.counters["spread_p50_us"] = percentile(spread, 0.5);
    state.counters["spread_p99_us"] = p99;
    state.counters["floor_before_us"] = before.windowP99;
    state.counters["floor_after_us"] = after.windowP99;
    state.counters["stall_any_p99_us"] = std::min(before.anyStallP99, after.anyStallP99);
    state.counters["p99_over_floor"] = floor > 0 ? p99 / floor : 0;
}
BENCHMARK(startSkew)
    ->ArgNames({"loads", "rt"})
    ->Args({2, 1})
    ->Args({-2, 1})
    ->Args({-1, 1})
    ->Args({0, 1})
    ->Args({0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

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
