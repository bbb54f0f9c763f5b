// The processor gate and the progress line.
#include <cstdio>

#include "cpu.h"
#include "cpuutil.h"
#include "run_road.h"
#include "systemstats.h"
#include "zorcli.h"

// False with no message when package 0 has no statistics; otherwise only the listed generations
// pass, and any other processor prints its signature as eight hex digits.
bool RunRoad::checkValidCPU() {
    CPUUtil* util = m_cli.cpuStats(0);
    if (!util) return false;
    if (util->isCVT() || util->isCVT_D() || util->isUMB() || util->isFMT() || util->isNDL() ||
        util->isNDL_D() || util->isQRV())
        return true;
    std::printf("Error: Unsupported Processor (0x%08X).\n", util->cpu()->getCPUSignature());
    std::fflush(stdout);
    return false;
}

void RunRoad::showRunning() {
    constexpr int kDots = 5;
    constexpr uint64_t kSecond = 1000000;
    RunStop& stop = m_cli.runStop;
    while (!stop.requested()) {
        for (int i = 0; i < kDots && !stop.requested(); ++i) {
            std::fputs(".", stdout);
            std::fflush(stdout);
            stop.sleepFor(kSecond);
        }
        // The carriage return, five spaces and second carriage return erase the kDots dots, so
        // each round redraws on the same line; sleepFor returns early on a stop, so the loop ends
        // within one check.
        std::fputs("\r", stdout);
        std::fflush(stdout);
        std::fputs("     ", stdout);
        std::fflush(stdout);
        std::fputs("\r", stdout);
        std::fflush(stdout);
    }
}
