// The generator thread: platform options, idle snapshots, then the memory, FPGA and
// processor tests in that order, and the end every path of it shares.
#include <cstdio>

#include "cpuutil.h"
#include "test_catalogue.h"
#include "zorcli.h"
#include "zorgen.h"

namespace {

const char* const kNotImplementedLine = "*** TEST IS NOT IMPLEMENTED ***\n";
const char* const kNotSupportedLine = "*** TEST NOT SUPPORTED *** \n";
// How often a generator with nothing left to do looks whether its loads are still there.
constexpr uint64_t kLoadsGonePollMicros = 200000;
constexpr int kTurboTypes = 3;

// The generator's own lines go straight to standard output, whatever -q says.
void say(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

bool validTest(uint32_t value, uint32_t last) { return value >= 1 && value <= last; }

}  // namespace

void* ZORGen::ZORGenFunc(void*) {
    ZORCli& z = *m_zorcli;
    // The peak-power times are taken once, before anything runs.
    const unsigned preRelease = unsigned(z.s1), burst = unsigned(z.s2), idle = unsigned(z.s0);
    if (z.coreTurboOption) z.setCoreTurbo(z.coreTurboVal == 1, z.cpuMask);
    if (z.uncoreRatioOption) z.setUncoreRatio(z.uncoreRatioVal, z.cpuMask);
    if (z.ct || z.mt) z.showAllCPUIdleData();
    if (z.mt) z.showAllMEMIdleData();
    if (z.ft) z.showAllFPGAIdleData();
    runTests(preRelease, burst, idle);
    finish();
    return nullptr;
}

void ZORGen::runTests(unsigned preRelease, unsigned burst, unsigned idle) {
    ZORCli& z = *m_zorcli;
    const RunStop& stop = z.runStop;
    CPUUtil* first = z.cpuStats(0);
    if (validTest(z.mt, MEM_TEST_RDWR)) {
        if (stop.requested()) return;
        if (first && first->isQRV()) {
            notImplemented();
            return;
        }
        if (testOps.mem() != 0) return;
    }
    if (z.ft == 1) {
        if (stop.requested()) return;
        if (first && first->isNDL_D()) {
            say(kNotSupportedLine);
            return;
        }
        if (testOps.fpga() != 0) return;
    }
    if (stop.requested()) return;
    switch (z.ct) {
    case CPU_TEST_TDP:
    case CPU_TEST_NTDP:
    case CPU_TEST_SSE:
    case CPU_TEST_AVX2:
    case CPU_TEST_AVX512:
        // Barrier kernels pass at once: the word is set before the first fork.
        setStartWord(1);
        if (testOps.cpu() == 0 && z.ct == CPU_TEST_NTDP && !stop.requested()) z.overClock(z.cpuMask);
        return;
    case CPU_TEST_PMAX:
    case CPU_TEST_PMAX_APP:
        z.cp = 100;
        runPeakPowerCycle(preRelease, burst, idle);
        return;
    case CPU_TEST_TURBO:
        setStartWord(1);
        if (z.avx != 0) {
            testOps.turbo(z.avx);
            return;
        }
        for (int type = 0; type <= kTurboTypes && !stop.requested(); ++type) testOps.turbo(type);
        return;
    default: return;  // no processor test: the loads started above run until the stop
    }
}

void ZORGen::finish() {
    RunStop& stop = m_zorcli->runStop;
    // A load dies with the thread that launched it: stay while any runs, until the stop.
    while (!stop.requested() && m_workload.runningCount() > 0) stop.sleepFor(kLoadsGonePollMicros);
    if (stop.requested()) m_workload.stopAllProcesses();
}

void ZORGen::notImplemented() {
    say(kNotImplementedLine);
    // The run ends through its normal stop (loads killed, settings restored), status 1.
    m_zorcli->runStop.request(1);
}
