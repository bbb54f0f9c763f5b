// The generator's memory test: one memory worker on every selected slot of every selected
// package, each sweeping a buffer of its own.
#include <cstdio>

#include "cpu.h"
#include "cpuutil.h"
#include "memtest_worker.h"
#include "placement.h"
#include "regbits.h"
#include "test_catalogue.h"
#include "zorcli.h"
#include "zorgen.h"

namespace {

// Time the workers get before their run data are shown.
constexpr uint64_t kMemSettleMicros = 5000000;

}  // namespace

void ZORGen::MEMTestFunc(_WORKLOAD_DATA* data) { runMemTestWorker(*data, memTestLoops()); }

int ZORGen::runMEMTest() {
    ZORCli& z = *m_zorcli;
    _WORKLOAD_DATA record;  // its defaults are the load the program runs
    record.pwrLevel = int(z.mp);
    for (unsigned i = 0; i < z.socketCount && !z.stopRequested; ++i) {
        if (!regbits::bit(z.memMask, i)) {
            z.showRunMessage(DEVICE_MEM, i, kMemNotSelectedLine);
            continue;
        }
        CPUUtil* sampler = z.cpuStats(i);
        CPU* cpu = sampler ? sampler->cpu() : nullptr;
        if (!cpu) continue;
        const bool smt = cpu->isSmtON();
        const CpuTestConfig cfg{int(z.mt), z.memCoreMask,        z.memThreadMask,
                                smt,       std::to_string(z.mp), cpu->isTurboEnabled(0, true)};
        z.showRunMessage(DEVICE_MEM, i, memTestConfigLine(cfg));
        for (const ThreadPlace& p : placeThreads(cpu->threadCount(), smt, z.memCoreMask, z.memThreadMask)) {
            if (z.debugMode) {
                printf("Starting Memory Test #%u ... cpu:%u, core:%u, thread:%u\n", z.mt, i, p.core, p.slot);
                fflush(stdout);
            }
            m_workload.launchCoreWorkloadFunc(i, p.ordinal, &record, MEMTestFunc);
        }
    }
    if (z.runStop.sleepFor(kMemSettleMicros)) return 0;  // stopped: nothing left to show
    if (z.ct == 0) z.showAllCPURunData();
    z.showAllMEMRunData();
    return 0;
}
