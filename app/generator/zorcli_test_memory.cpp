// The front end's kernel and test memory: the power kernels' segment and auxiliary page
// with the kernel arguments of every core record, and the per-thread test buffers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cpu.h"
#include "cpuutil.h"
#include "kernel_memory.h"
#include "placement.h"
#include "systemstats.h"
#include "zorcli.h"

uint64_t half_segment_size = 0;
uint64_t round_address = 0;
uint64_t segment_base = 0;
uint64_t aux = 0;

int ZORCli::allocCPUTestMemory(kernelmem::MapFunction mapper) {
    KernelMemory memory;
    kernelmem::MapResult result = kernelmem::map(&memory, mapper);
    if (result == kernelmem::MapResult::AuxFailed) {
        logZORMsg("ERROR: aux memory allocation failed.\n");
        return 1;
    }
    aux = memory.aux;
    half_segment_size = kernelmem::kHalfSegmentSize;
    if (result == kernelmem::MapResult::SegmentFailed) {
        logZORMsg("ERROR: segment memory allocation failed.\n");
        return 1;
    }
    segment_base = memory.segmentBase;
    round_address = memory.roundAddress;
    const KernelArgs args{segment_base, round_address, aux};
    SystemStats* stats = model();
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CPUUtil* sampler = stats ? stats->cpuStats(i) : nullptr;
        CPU* cpu = sampler ? sampler->cpu() : nullptr;
        if (!cpu) continue;
        std::vector<CCoreData>& cores = cpuData[i].cores;
        for (unsigned j = 0; j < cpu->threadCount(); ++j) {
            ThreadPlace p = placeOf(j, cpu->isSmtON());
            if (p.core < cores.size()) cores[p.core].kernelArgs[p.slot] = args;
        }
    }
    return 0;
}

namespace {

// The core record of (pkg, core) with slot `thread`, and the package's processor model;
// null when any of them is outside the records (the slot index must never run past them).
CCoreData* testRecord(ZORCli& cli, unsigned pkg, unsigned core, unsigned thread, CPU** cpu) {
    SystemStats* stats = cli.model();
    CPUUtil* sampler = stats ? stats->cpuStats(pkg) : nullptr;
    *cpu = sampler ? sampler->cpu() : nullptr;
    if (!*cpu || pkg >= cli.cpuData.size() || core >= cli.cpuData[pkg].cores.size() || thread > 1)
        return nullptr;
    return &cli.cpuData[pkg].cores[core];
}

bool pinTo(CPU* cpu, unsigned thread) { return cpu && CPUUtil::setAffinity(cpu->osThreadNum(thread)); }

}  // namespace

bool ZORCli::allocMEMTestMemory(unsigned pkg, unsigned core, unsigned thread, unsigned long len) {
    CPU* cpu = nullptr;
    CCoreData* record = testRecord(*this, pkg, core, thread, &cpu);
    if (!pinTo(cpu, thread)) {
        fprintf(stderr, "MEMTEST failed to set core affinnity for pkg %d, core %d.\n", int(pkg), int(core));
        return false;
    }
    void* p =
        record ? mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (p == MAP_FAILED) {
        fprintf(stderr, "MEMTEST failed to allocate memory for pkg %d, core %d.\n", int(pkg), int(core));
        return false;
    }
    record->memTestBuf[thread] = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63));
    record->memTestLen[thread] = len;
    return true;
}

bool ZORCli::allocPmemTestMemory(const char* dir, unsigned pkg, unsigned core, unsigned thread,
                                 unsigned long len) {
    if (len == 0 || !dir) {
        fprintf(stderr, "Invalid /mnt path or len.\n");
        return false;
    }
    std::string name = std::string(dir) + "/vmem.XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) {
        fprintf(stderr, "Failed to create file '%s'.\n", name.c_str());
        return false;
    }
    // The storage lives only as long as the descriptor and the mapping.
    unlink(name.c_str());
    if (posix_fallocate(fd, 0, off_t(len)) != 0) {
        close(fd);
        fprintf(stderr, "posix_fallocate: File size %lu error.\n", len);
        return false;
    }
    CPU* cpu = nullptr;
    CCoreData* record = testRecord(*this, pkg, core, thread, &cpu);
    if (!pinTo(cpu, thread)) {
        close(fd);
        fprintf(stderr, "PMEMTEST failed to set core affinnity for pkg %d, core %d.\n", int(pkg), int(core));
        return false;
    }
    // Read and write only: the kernels' segment is the one executable data mapping.
    void* p = record ? mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (p == MAP_FAILED) {
        fprintf(stderr, "PMEMTEST failed to allocate memory for pkg %d, core %d.\n", int(pkg), int(core));
        return false;
    }
    record->pmemTestBuf[thread] = p;
    record->pmemTestLen[thread] = len;
    return true;
}
