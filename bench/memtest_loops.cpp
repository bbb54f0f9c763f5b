// Line rate (64-byte elements per second, all threads together) of the memory loops over
// the worker's 100 MiB buffer, at level 100 and at every delay level of the program's
// read-and-write record, on one processor and on all; beside them, on the same buffers
// and processors, a 512-bit streaming read and a memset of the whole buffer. Figures only.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "memtest_delay.h"
#include "memtest_round.h"
#include "workload_data.h"

namespace {

const _WORKLOAD_DATA kRecord;  // the program's record: 100 MiB, stride 64, mode 2
// Elements in one pass over the buffer; with 100 MiB and stride 64 that is 104857600 / 64 =
// 1,638,400 lines.
const std::uint64_t kCount = kRecord.memSize / kRecord.stride;
alignas(16) const std::uint8_t kBlock[16] = {0x38, 0x50, 0xA7, 0x5F, 0x7E, 0xF8, 0x21, 0x19,
                                             0xE4, 0x46, 0x58, 0x76, 0x06, 0xEE, 0x8F, 0xC0};

int processors() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

// One pre-faulted buffer per processor, shared by the loops and the references.
void* bufferFor(int cpu) {
    // Built once, on the first call from any benchmark thread; zeroing each buffer faults its
    // pages in before any timing, and a failed map is kept as null so that sweep skips that
    // processor.
    static std::vector<void*> buffers = [] {
        std::vector<void*> b(static_cast<std::size_t>(processors()), nullptr);
        for (void*& p : b) {
            p = mmap(nullptr, kRecord.memSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) p = nullptr;
            if (p) memset(p, 0, kRecord.memSize);
        }
        return b;
    }();
    // The processor number must be below the online count seen at the first call.
    return buffers[static_cast<std::size_t>(cpu)];
}

bool pin(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

enum Kind { READ, WRITE0, WRITE1, WRITE2 };

// Reads go straight to the read loops, the delayed one only when delay is nonzero; writes go
// through the write pass with the pattern picked by the kind.
void pass(Kind k, void* b, std::uint64_t delay) {
    MemTestSweep s;
    s.buffer = b;
    s.block = kBlock;
    s.count = kCount;
    s.stride = static_cast<std::uint64_t>(kRecord.stride);
    s.delay = delay;
    const MemTestLoops& l = memTestLoops();
    if (k == READ) {
        delay ? l.readDelay(b, s.count, s.stride, delay) : l.readNoDelay(b, s.count, s.stride);
        return;
    }
    s.pattern = k == WRITE0 ? MEM_PATTERN_ZEROS : k == WRITE1 ? MEM_PATTERN_ONES : MEM_PATTERN_BLOCK;
    runMemTestWritePass(s, l);
}

// Four independent accumulators keep the loads from waiting on one another; the step of 4 needs
// kCount to be a multiple of 4 (1,638,400 is), and the aligned loads rely on the page-aligned
// buffer.
__attribute__((target("avx512f"))) void streamRead(const void* b) {
    const auto* p = static_cast<const __m512i*>(b);
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    for (std::uint64_t i = 0; i < kCount; i += 4) {
        a0 = _mm512_or_si512(a0, _mm512_load_si512(p + i));
        a1 = _mm512_or_si512(a1, _mm512_load_si512(p + i + 1));
        a2 = _mm512_or_si512(a2, _mm512_load_si512(p + i + 2));
        a3 = _mm512_or_si512(a3, _mm512_load_si512(p + i + 3));
    }
    __m512i all = _mm512_or_si512(_mm512_or_si512(a0, a1), _mm512_or_si512(a2, a3));
    benchmark::DoNotOptimize(all);
}

template <class Body>
void sweep(benchmark::State& state, Body body) {
    // A single thread uses processor 0; with one thread per processor, thread i is pinned to
    // processor i, so each buffer has one user.
    const int cpu = state.threads() == 1 ? 0 : state.thread_index();
    void* b = bufferFor(cpu);
    if (!b || !pin(cpu)) {
        state.SkipWithError("no buffer or no pinning");
        return;
    }
    for (auto _ : state) {
        body(b);
        // Keeps the compiler from treating a pass's stores as dead between iterations.
        benchmark::ClobberMemory();
    }
    // As a rate, the total is divided by the run's time, and the per-thread counters are summed,
    // giving all threads together: 10 iterations on one thread count 16,384,000 lines.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCount), benchmark::Counter::kIsRate);
}

void loop(benchmark::State& state, Kind k) {
    const int level = static_cast<int>(state.range(0));
    // The delay depends on both the level and the record's mode, and the label shows it beside
    // each row.
    const auto delay = static_cast<std::uint64_t>(memTestDelay(level, kRecord.mode));
    state.SetLabel("delay " + std::to_string(delay));
    sweep(state, [&](void* b) { pass(k, b, delay); });
}

void referenceRead(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("no 512-bit vectors here");
        return;
    }
    sweep(state, [](void* b) { streamRead(b); });
}
void referenceMemset(benchmark::State& state) {
    sweep(state, [](void* b) { memset(b, 0x5A, kRecord.memSize); });
}

void threadsAndLevels(benchmark::internal::Benchmark* b) {
    // Each level runs once on one processor and once on all of them, twelve rows per loop.
    for (int level : {100, 90, 80, 70, 60, 50}) b->Arg(level);
    b->Threads(1)->Threads(processors())->UseRealTime()->Unit(benchmark::kMillisecond);
}
void threads(benchmark::internal::Benchmark* b) {
    b->Threads(1)->Threads(processors())->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(referenceRead)->Apply(threads);
BENCHMARK_CAPTURE(loop, mem_read, READ)->Apply(threadsAndLevels);
BENCHMARK(referenceMemset)->Apply(threads);
BENCHMARK_CAPTURE(loop, mem_write0, WRITE0)->Apply(threadsAndLevels);
BENCHMARK_CAPTURE(loop, mem_write1, WRITE1)->Apply(threadsAndLevels);
BENCHMARK_CAPTURE(loop, mem_write2, WRITE2)->Apply(threadsAndLevels);

}  // namespace

BENCHMARK_MAIN();
