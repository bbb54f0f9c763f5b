#include "memtest_worker.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "child_output.h"
#include "memtest_delay.h"

namespace {

// What the writes of pattern 2 store, in memory order.
alignas(16) const std::uint8_t kPatternBlock[16] = {0x38, 0x50, 0xA7, 0x5F, 0x7E, 0xF8, 0x21, 0x19,
                                                    0xE4, 0x46, 0x58, 0x76, 0x06, 0xEE, 0x8F, 0xC0};
constexpr std::uint64_t kAlign = 64;

// The worker runs in a forked copy of the program: its line goes out without stdio (see
// child_output.h), and no exit handler may run.
[[noreturn]] void allocationFailed(std::uint64_t size) {
    childPrintf("MEMTEST: Memory allocation failed (MemSize= %" PRIu64 ").\n", size);
    _exit(255);
}

}  // namespace

bool memTestRecordUsable(const _WORKLOAD_DATA& d) {
    return d.mode >= MEM_MODE_READ && d.mode <= MEM_MODE_READ_WRITE && d.pattern >= MEM_PATTERN_ZEROS &&
           d.pattern <= MEM_PATTERN_BLOCK && d.stride > 0 && d.stride % 16 == 0 &&
           d.memSize >= static_cast<std::uint64_t>(d.stride) && d.memSize <= UINT64_MAX - kAlign;
}

void runMemTestWorker(const _WORKLOAD_DATA& data, const MemTestLoops& loops) {
    if (!memTestRecordUsable(data)) return;
    usleep(3000);
    // The extra 64 bytes keep the whole memSize inside the allocation after aligning.
    const std::uint64_t size = data.memSize + kAlign;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) allocationFailed(size);

    MemTestSweep sweep;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    sweep.buffer = reinterpret_cast<void*>((start + kAlign - 1) & ~(kAlign - 1));
    sweep.block = kPatternBlock;
    sweep.stride = static_cast<std::uint64_t>(data.stride);
    sweep.count = data.memSize / sweep.stride;
    sweep.mode = data.mode;
    sweep.pattern = data.pattern;
    sweep.writeRatio = data.writeRatio;
    // Reads must find the fill value: one write pass at full speed stores it.
    if (data.mode != MEM_MODE_WRITE) runMemTestWritePass(sweep, loops);
    sweep.delay = static_cast<std::uint64_t>(memTestDelay(data.pwrLevel, data.mode));

    const int runFlag = data.runFlag;
    while (runFlag >= 0) runMemTestRound(sweep, loops);
    munmap(block, size);
}
