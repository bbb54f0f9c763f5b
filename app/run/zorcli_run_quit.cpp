// Shut-down: turbo and uncore back as they were, the samplers' counter controls back, the
// memory-test buffers unmapped, the records freed. Safe to call again, and before init.
#include <sys/mman.h>

#include <cstdio>

#include "cpu.h"
#include "cpusamples.h"
#include "cpuutil.h"
#include "memsamples.h"
#include "thread_place.h"
#include "zorcli.h"

namespace {

void freeMemTestBuffers(ZORCli& z, unsigned p, CPU* cpu) {
    std::vector<CCoreData>& cores = z.cpuData[p].cores;
    for (unsigned i = 0; i < cpu->threadCount(); ++i) {
        const ThreadPlace place = placeOf(i, cpu->isSmtON());
        const unsigned core = place.core, slot = place.slot;
        if (core >= cores.size() || !cores[core].memTestBuf[slot]) continue;
        if (::munmap(cores[core].memTestBuf[slot], cores[core].memTestLen[slot]) != 0) {
            std::printf("ERROR: Unable to free memory for pkg %d, core %d.\n", static_cast<int>(p),
                        static_cast<int>(core));
            continue;
        }
        cores[core].memTestBuf[slot] = nullptr;
        cores[core].memTestLen[slot] = 0;
    }
}

}  // namespace

void ZORCli::quit() {
    if (!norestore) {
        restoreCoreTurbo();
        restoreUncoreRatio();
    }
    for (unsigned p = 0; p < socketCount && p < cpuData.size(); ++p) {
        CPUUtil* util = cpuStats(p);
        if (!util) continue;
        util->cleanUp();
        freeMemTestBuffers(*this, p, util->cpu());
    }
    cpuData.clear();
    for (CPUExtSamples* ext : cpuSamples) delete ext;
    cpuSamples.clear();
    for (MEMExtSamples* ext : memSamples) delete ext;
    memSamples.clear();
}
