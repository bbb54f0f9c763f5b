// Shut-down: turbo and uncore back as they were, the samplers' counter controls back, the
// memory and persistent-memory test buffers unmapped, the records freed. Safe to call
// again, and before init.
#include <sys/mman.h>

#include <cstdio>

#include "cpu.h"
#include "cpusamples.h"
#include "cpuutil.h"
#include "memsamples.h"
#include "thread_place.h"
#include "zorcli.h"

namespace {

// Unmaps one buffer of a core record's slot; false when the system refuses (the record
// then keeps it).
bool release(void*& buffer, uint64_t& length) {
    if (!buffer) return true;
    if (::munmap(buffer, length) != 0) return false;
    buffer = nullptr;
    length = 0;
    return true;
}

// The memory and persistent-memory test buffers of every thread slot.
void freeMemTestBuffers(ZORCli& z, unsigned p, CPU* cpu) {
    std::vector<CCoreData>& cores = z.cpuData[p].cores;
    for (unsigned i = 0; i < cpu->threadCount(); ++i) {
        const ThreadPlace place = placeOf(i, cpu->isSmtON());
        if (place.core >= cores.size()) continue;
        CCoreData& record = cores[place.core];
        bool freed = release(record.memTestBuf[place.slot], record.memTestLen[place.slot]);
        freed = release(record.pmemTestBuf[place.slot], record.pmemTestLen[place.slot]) && freed;
        if (!freed)
            std::printf("ERROR: Unable to free memory for pkg %d, core %d.\n", static_cast<int>(p),
                        static_cast<int>(place.core));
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
