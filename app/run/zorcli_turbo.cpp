// Core turbo and the uncore maximum ratio: saved once by init, set by the generator for the
// run, written back by quit. Only a setting that was saved and then changed by the run is
// written back, so a failed save never puts a made-up value over the processor's own.
// Debug lines go straight to standard output.
#include <iostream>
#include <map>

#include "cpu.h"
#include "cpuutil.h"
#include "regbits.h"
#include "zorcli.h"

void ZORCli::saveCoreTurbo() {
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util) continue;
        bool enabled = false;
        cpuData[i].turboSaved = util->cpu()->readTurboEnabled(0, true, enabled);
        cpuData[i].savedTurbo = enabled;
        if (!debugMode) continue;
        if (cpuData[i].turboSaved)
            std::cout << i << ": save core turbo=" << (enabled ? 1 : 0) << std::endl;
        else
            std::cout << i << ": core turbo not saved (read failed)" << std::endl;
    }
}

void ZORCli::saveUncoreRatio() {
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util) continue;
        uint32_t ratio = 0;
        cpuData[i].uncoreSaved = util->cpu()->readUncoreMaxRatioLimit(ratio);
        cpuData[i].savedUncoreRatio = static_cast<int32_t>(ratio);
        if (!debugMode) continue;
        if (cpuData[i].uncoreSaved)
            std::cout << i << ": save uncore turbo=" << ratio << std::endl;
        else
            std::cout << i << ": uncore ratio not saved (read failed)" << std::endl;
    }
}

void ZORCli::setCoreTurbo(bool enable, uint64_t mask) {
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util || !regbits::bit(mask, i)) continue;
        CPU* cpu = util->cpu();
        for (unsigned j = 0; j < cpu->threadCount(); ++j) cpu->setTurbo(j, false, enable);
        cpuData[i].turboSet = true;
    }
}

void ZORCli::setUncoreRatio(int ratio, uint64_t mask) {
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util || !regbits::bit(mask, i)) continue;
        if (debugMode) std::cout << i << ": setting uncore to " << ratio << std::endl;
        util->cpu()->setUncoreMaxRatioLimit(static_cast<unsigned>(ratio));
        cpuData[i].uncoreSet = true;
    }
}

void ZORCli::restoreCoreTurbo() {
    if (norestore) return;
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CCPUData& pkg = cpuData[i];
        CPUUtil* util = cpuStats(i);
        if (!util || !pkg.turboSaved || !pkg.turboSet) continue;
        if (debugMode) std::cout << i << ": restore core turbo to " << (pkg.savedTurbo ? 1 : 0) << std::endl;
        // Every thread the run set gets the saved state back, not only the one the save read.
        CPU* cpu = util->cpu();
        for (unsigned j = 0; j < cpu->threadCount(); ++j) cpu->setTurbo(j, false, pkg.savedTurbo);
        pkg.turboSet = false;
    }
}

void ZORCli::restoreUncoreRatio() {
    if (norestore) return;
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CCPUData& pkg = cpuData[i];
        CPUUtil* util = cpuStats(i);
        if (!util || !pkg.uncoreSaved || !pkg.uncoreSet) continue;
        if (debugMode) std::cout << i << ": restore uncore ratio to " << pkg.savedUncoreRatio << std::endl;
        util->cpu()->setUncoreMaxRatioLimit(static_cast<unsigned>(pkg.savedUncoreRatio));
        pkg.uncoreSet = false;
    }
}

double ZORCli::findTurboRange(unsigned pkg, unsigned n) {
    CPUUtil* util = cpuStats(pkg);
    if (!util) return 0.0;
    // Active-core count to ratio; a later group with the same count replaces the earlier.
    std::map<unsigned, double> table;
    for (int g = 0; g < 8; ++g) {
        unsigned cores = 0;
        double ratio = 0;
        util->cpu()->getTurboRatioLimit(g, cores, ratio);
        table[cores] = ratio / 10.0;
    }
    auto it = table.lower_bound(n);
    return it == table.end() ? 0.0 : it->second;
}
