// Processor test 8, the turbo check: for each selected package, loads one core more at
// every step with the type's turbo kernel, and prints the measured core frequency beside
// the one the turbo-ratio table predicts for that many active cores. Each step kills its
// own loads, so none outlives the check.
#include <cstdio>

#include "cpu.h"
#include "cpuutil.h"
#include "ocmailbox.h"
#include "regbits.h"
#include "turbo_check.h"
#include "zorcli.h"
#include "zorgen.h"

namespace {

constexpr uint64_t kBaselineMicros = 1000000;
constexpr uint64_t kTurboStepMicros = 5000000;

void* asPointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

void launchStep(ZORCli& z, unsigned pkg, const TurboStep& step) {
    const std::vector<CCoreData>* cores = pkg < z.cpuData.size() ? &z.cpuData[pkg].cores : nullptr;
    for (const TurboLaunch& l : step.launches) {
        if (!cores || l.core >= cores->size()) continue;  // no kernel arguments: the processor stays idle
        const KernelArgs& a = (*cores)[l.core].kernelArgs[l.slot];
        ZORGen::m_workload.launchCoreWorkloadFunc(pkg, l.ordinal, asPointer(a.segmentBase),
                                                  asPointer(a.roundAddress), asPointer(a.aux),
                                                  l.kernel->entry);
    }
}

// Samples the package and builds the step's row while the package's lock is held.
std::string measureStep(ZORCli& z, unsigned pkg, int type, const TurboKernels& kernels,
                        const TurboStep& step) {
    CPUUtil* util = z.cpuStats(pkg);
    CPU* cpu = util->cpu();
    auto hold = z.lockPackage(pkg);
    z.sampleCPU(pkg);
    const CPUExtSamples& samples = *z.cpuSamples[pkg];
    TurboRow row;
    row.instr = turboTypeText(type);
    row.pkg = pkg;
    row.cores = step.cores;
    row.actualGHz = turboMeasuredGHz(kernels, step.threads, cpu->isSmtON(), samples);
    const unsigned ratio = util->mailbox && step.cores > 0
                               ? util->mailbox->getTurboRatio(step.cores - 1, unsigned(type - 1), 1)
                               : 0;
    row.expectedGHz =
        turboExpectedGHz(cpu->isTurboEnabled(0, true), ratio, cpu->nonTurboRatio, cpu->getBusFrequency());
    row.uncoreGHz = util->uncoreFreq() / 1e9;
    row.power = samples.pkgEnergy.rate;
    row.tdp = cpu->packageTDP();
    row.temperature = samples.temperature.value;
    row.volt = turboMeanVoltage(samples, step.cores);
    row.showUVolt = util->isNDL();
    if (row.showUVolt) row.uvolt = util->uncoreVolt();
    return turboRow(row);
}

// One package's table. False when the run was stopped meanwhile (its loads are gone).
bool checkPackage(ZORCli& z, unsigned pkg, int type, const TurboKernels& kernels) {
    CPUUtil* util = z.cpuStats(pkg);
    CPU* cpu = util ? util->cpu() : nullptr;
    if (!cpu || pkg >= z.cpuSamples.size() || !z.cpuSamples[pkg]) return true;
    for (int i = 0; i < 2; ++i) {  // a fresh baseline for the first step's rates
        {
            auto hold = z.lockPackage(pkg);
            z.sampleCPU(pkg);
        }
        if (z.runStop.sleepFor(kBaselineMicros)) return false;
    }
    const bool ndl = util->isNDL();
    z.logZORMsg(std::string("\n### TURBO is ") + (cpu->isTurboEnabled(0, true) ? "enabled" : "disabled") +
                " ###\n\n");
    z.logZORMsg(turboHeader(ndl));
    for (const TurboStep& step : turboSteps(kernels, cpu->threadCount(), cpu->isSmtON(), z.allcore, ndl)) {
        launchStep(z, pkg, step);
        if (z.runStop.sleepFor(kTurboStepMicros)) {
            ZORGen::m_workload.stopAllProcesses();
            return false;
        }
        z.logZORMsg(measureStep(z, pkg, type, kernels, step));
        ZORGen::m_workload.stopAllProcesses();
    }
    z.logZORMsg("\n");
    return true;
}

}  // namespace

int ZORGen::turboCheckTest(int type) {
    if (type < 1 || type > 3) return -1;
    ZORCli& z = *m_zorcli;
    CPUUtil* first = z.cpuStats(0);
    if (!first) return -1;
    if (first->isQRV()) {
        printf("*** TEST IS NOT IMPLEMENTED ***\n");
        fflush(stdout);
        return -1;
    }
    const TurboKernels kernels = turboKernels(first->isNDL() || first->isNDL_D(), type);
    if (!kernels.t0) return -1;
    for (unsigned pkg = 0; pkg < z.socketCount; ++pkg)
        if (regbits::bit(z.cpuMask, pkg) && !checkPackage(z, pkg, type, kernels)) break;
    return 0;
}
