// Run preparation: generation flags and display texts, the per-package records and sample
// records, the saved turbo and uncore settings, cleared thermal logs, the first samples, the
// turbo check's monitor groups, the FPGA driver and the terminal's line wrap.
#include <iostream>

#include "cpu.h"
#include "cpusamples.h"
#include "cputopology.h"
#include "cpuutil.h"
#include "memsamples.h"
#include "memutil.h"
#include "monfilter.h"
#include "systemstats.h"
#include "test_numbers.h"
#include "zorcli.h"

namespace {

constexpr uint64_t kFirstSamplePauseMicros = 100000;
constexpr uint32_t kTurboCheckGroups = MON_F_FREQ | MON_F_POWER | MON_F_THERMAL;

void buildPackageRecords(ZORCli& z) {
    z.cpuData.clear();
    for (unsigned p = 0; p < z.socketCount; ++p) {
        CCPUData pkg(p);
        CPUUtil* util = z.cpuStats(p);
        unsigned cores = util ? util->cpu()->coreCount() : 0;
        for (unsigned c = 0; c < cores; ++c) pkg.cores.emplace_back(c);
        z.cpuData.push_back(std::move(pkg));
    }
}

void buildSampleRecords(ZORCli& z) {
    SystemStats* model = z.model();
    for (unsigned p = 0; p < z.socketCount; ++p) {
        int threads = static_cast<int>(model->topology()->threadCount(static_cast<int>(p), -1));
        z.cpuSamples.push_back(new CPUExtSamples(threads > 0 ? static_cast<unsigned>(threads) : 0));
        MEMUtil* mem = z.memStats(p);
        unsigned controllers = mem ? static_cast<unsigned>(mem->numMCs()) : 0;
        unsigned channels = mem ? static_cast<unsigned>(mem->maxChannels()) : 0;
        z.memSamples.push_back(new MEMExtSamples(controllers, channels));
    }
}

void takeFirstSamples(ZORCli& z) {
    for (unsigned p = 0; p < z.socketCount; ++p) {
        CPUUtil* util = z.cpuStats(p);
        if (!util) continue;
        CPU* cpu = util->cpu();
        {
            auto hold = z.lockPackage(p);
            if (!z.noClear) {
                cpu->clearPkgThermStatus();
                for (unsigned c = 0; c < cpu->coreCount(); ++c) cpu->clearCoreThermalStatus(c);
            }
            if (util->isFMT()) cpu->enableEnergyReporting();
            z.sampleCPU(p);
            z.sampleMEM(p);
        }
        // The next samples' rates need a time base.
        z.runStop.sleepFor(kFirstSamplePauseMicros);
    }
}

void startFPGA(ZORCli& z) {
    int code = z.LoadDriver();
    if (code != 0) {
        // The layer's own code: errno says nothing about a failed module command.
        std::cerr << "Error loading FPGA driver: error " << code << std::endl;
        z.fpgaPresent = false;
        return;
    }
    z.devices.clear();
    z.InitFPGA();
}

}  // namespace

bool ZORCli::init() {
    SystemStats* stats = model();
    CPUUtil* first = cpuStats(0);
    // A model without a package leaves nothing to run on or to restore.
    if (!stats || stats->packageCount() == 0 || !first) return false;
    ndlOrQrv = first->isNDL() || first->isQRV();
    supportedGen = first->isCVT() || first->isUMB() || first->isFMT() || first->isNDL() || first->isQRV();
    socketCount = stats->packageCount();
    separator = csvEnabled ? "," : " ";
    emptyCell = noDash ? " " : "-";
    if (first->isCVT_FPGA()) fpgaPresent = true;

    buildPackageRecords(*this);
    saveCoreTurbo();
    saveUncoreRatio();
    buildSampleRecords(*this);
    takeFirstSamples(*this);

    if (ct == CPU_TEST_TURBO) filterMask |= kTurboCheckGroups;
    if (fpgaPresent) startFPGA(*this);
    std::cout << (noAutoWrap ? "\x1b[?7l" : "\x1b[?7h") << std::flush;
    return true;
}
