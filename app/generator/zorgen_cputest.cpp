// Processor tests 1 to 7: the kernel pair chosen once for the whole run, one pinned load per
// selected slot of every selected package, and the configuration report of the first call.
#include <cstdio>

#include "cpu.h"
#include "cpuutil.h"
#include "kernel_choice.h"
#include "regbits.h"
#include "test_catalogue.h"
#include "zorcli.h"
#include "zorgen.h"

namespace {

// The first call shows the run data once the loads have warmed up for this long.
constexpr uint64_t kReportWaitMicros = 5000000;

void* pointer(uint64_t address) { return reinterpret_cast<void*>(address); }

// One load, with the kernel arguments of its core and slot.
void launchKernel(const ZORCli& z, unsigned pkg, const KernelLaunch& launch) {
    const ThreadPlace& p = launch.place;
    if (z.debugMode) {
        printf("Starting CPU Test #%u ... cpu:%u, core:%u, thread:%u\n", z.ct, pkg, p.core, p.slot);
        fflush(stdout);
    }
    // A core without a record has no kernel memory: a kernel would fault at once.
    if (pkg >= z.cpuData.size() || p.core >= z.cpuData[pkg].cores.size()) return;
    const KernelArgs& args = z.cpuData[pkg].cores[p.core].kernelArgs[p.slot];
    ZORGen::m_workload.launchCoreWorkloadFunc(pkg, p.ordinal, pointer(args.segmentBase),
                                              pointer(args.roundAddress), pointer(args.aux),
                                              launch.kernel->entry);
}

}  // namespace

int ZORGen::runCPUTest() {
    ZORCli& z = *m_zorcli;
    CPUUtil* first = z.cpuStats(0);
    KernelGen gen = KernelGen::CVT;
    if (!first || !kernelGenOf(*first, &gen)) {
        notImplemented();
        return 1;
    }
    const KernelChoice choice = chooseKernels(gen, int(z.ct), z.cp, first->cpu()->isSmtON(), z.nopvp, z.avx);
    switch (choice.status) {
    case ChoiceStatus::Ok: break;
    case ChoiceStatus::InvalidLevel: z.logZORMsg(choice.message); return 1;
    case ChoiceStatus::InvalidAvx:
    case ChoiceStatus::InvalidTest:
        fputs(choice.message.c_str(), stdout);
        fflush(stdout);
        return 1;
    case ChoiceStatus::NotImplemented: notImplemented(); return 1;
    }

    const bool report = !m_cpuReported;
    for (unsigned pkg = 0; pkg < z.socketCount; ++pkg) {
        if (!regbits::bit(z.cpuMask, pkg)) {
            if (report) z.showRunMessage(DEVICE_CPU, pkg, kCpuNotSelectedLine);
            continue;
        }
        CPUUtil* sampler = z.cpuStats(pkg);
        if (!sampler) continue;
        CPU* cpu = sampler->cpu();
        const bool smt = cpu->isSmtON();
        if (report)
            z.showRunMessage(
                DEVICE_CPU, pkg,
                cpuTestConfigLine({int(z.ct), z.cpuCoreMask, z.cpuThreadMask, smt,
                                   parseCPUPowerLevel(int(z.ct), z.cp), cpu->isTurboEnabled(0, true)}));
        for (const KernelLaunch& launch :
             planPackage(choice, cpu->threadCount(), smt, z.cpuCoreMask, z.cpuThreadMask))
            launchKernel(z, pkg, launch);
    }
    if (report) {
        z.runStop.sleepFor(kReportWaitMicros);
        z.showAllCPURunData();
    }
    m_cpuReported = true;
    return 0;
}
