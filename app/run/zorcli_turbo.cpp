// Core turbo and the uncore maximum ratio: saved once by init, set by the generator for the
// run, written back by quit. A package whose setting could not be saved is not set at all,
// and only what the run wrote is written back, so the package is left as it was found. What
// is not set, or not written back and left other than found, is said on a line of its own,
// with or without -debug, the latter with the value it was left with. Debug lines go straight
// to standard output.
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cpu.h"
#include "cpuutil.h"
#include "regbits.h"
#include "zorcli.h"

namespace {

const char kTurbo[] = "core turbo";
const char kUncore[] = "uncore maximum ratio";
using settingsleft::kNotSaved;
using settingsleft::kRegisterFailed;

// The OS numbers of some of the package's threads, as the hardware access names them.
std::vector<unsigned> osNumbers(const CPU& cpu, const std::vector<unsigned>& threads) {
    std::vector<unsigned> numbers;
    for (unsigned t : threads) numbers.push_back(cpu.osThreadNum(t));
    return numbers;
}

std::string turboWord(bool enabled) { return enabled ? "on" : "off"; }

std::string turboText(const CPU& cpu, unsigned thread) {
    bool enabled = false;
    if (!cpu.readTurboEnabled(thread, false, enabled)) return settingsleft::kUnknown;
    return turboWord(enabled);
}

std::string uncoreText(const CPU& cpu) {
    uint32_t ratio = 0;
    return cpu.readUncoreMaxRatioLimit(ratio) ? std::to_string(ratio) : settingsleft::kUnknown;
}

}  // namespace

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
        CCPUData& pkg = cpuData[i];
        if (!pkg.turboSaved) {
            reportSetting(i, std::string(kTurbo) + " not set: " + kNotSaved);
            continue;
        }
        CPU* cpu = util->cpu();
        std::vector<unsigned> failed;
        for (unsigned j = 0; j < cpu->threadCount(); ++j) {
            if (cpu->setTurbo(j, false, enable))
                pkg.turboThreadsSet.push_back(j);
            else
                failed.push_back(j);
        }
        if (!failed.empty())
            reportSetting(
                i, std::string(kTurbo) + " not set" +
                       settingsleft::placesText("processor", osNumbers(*cpu, failed), cpu->threadCount()) +
                       ": " + kRegisterFailed);
    }
}

void ZORCli::setUncoreRatio(int ratio, uint64_t mask) {
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util || !regbits::bit(mask, i)) continue;
        CCPUData& pkg = cpuData[i];
        if (!pkg.uncoreSaved) {
            reportSetting(i, std::string(kUncore) + " not set: " + kNotSaved);
            continue;
        }
        if (!util->cpu()->setUncoreMaxRatioLimit(static_cast<unsigned>(ratio))) {
            reportSetting(i, std::string(kUncore) + " not set: " + kRegisterFailed);
            continue;
        }
        pkg.uncoreSet = true;
        if (debugMode) std::cout << i << ": setting uncore to " << ratio << std::endl;
    }
}

void ZORCli::restoreCoreTurbo() {
    if (norestore) return;
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CCPUData& pkg = cpuData[i];
        CPUUtil* util = cpuStats(i);
        if (!util || pkg.turboThreadsSet.empty()) continue;
        if (debugMode) std::cout << i << ": restore core turbo to " << (pkg.savedTurbo ? 1 : 0) << std::endl;
        // Every thread the run set gets the saved state back, not only the one the save read.
        CPU* cpu = util->cpu();
        std::vector<unsigned> failed;
        for (unsigned j : pkg.turboThreadsSet)
            if (!cpu->setTurbo(j, false, pkg.savedTurbo)) failed.push_back(j);
        // Read once every write is done: threads may share the register, and another's
        // write-back may have put it back.
        std::vector<SettingLeft> left;
        for (unsigned j : failed)
            left.push_back({cpu->osThreadNum(j), turboText(*cpu, j), turboWord(pkg.savedTurbo)});
        reportNotRestored(i, kTurbo, kRegisterFailed, left, pkg.turboThreadsSet.size());
        pkg.turboThreadsSet.clear();
    }
}

void ZORCli::restoreUncoreRatio() {
    if (norestore) return;
    for (unsigned i = 0; i < socketCount && i < cpuData.size(); ++i) {
        CCPUData& pkg = cpuData[i];
        CPUUtil* util = cpuStats(i);
        if (!util || !pkg.uncoreSet) continue;
        if (debugMode) std::cout << i << ": restore uncore ratio to " << pkg.savedUncoreRatio << std::endl;
        CPU* cpu = util->cpu();
        if (!cpu->setUncoreMaxRatioLimit(static_cast<unsigned>(pkg.savedUncoreRatio)))
            reportNotRestored(i, kUncore, kRegisterFailed,
                              {{cpu->getPkgOsNum(), uncoreText(*cpu), std::to_string(pkg.savedUncoreRatio)}});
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
