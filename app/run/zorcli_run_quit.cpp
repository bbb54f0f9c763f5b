// Shut-down: turbo and uncore back as they were, the samplers' counter controls back (those
// that cannot be are named), the memory and persistent-memory test buffers unmapped, the
// records freed. Safe to call again, and before init.
#include <sys/mman.h>

#include <cstdio>
#include <map>

#include "cpu.h"
#include "cpusamples.h"
#include "cpuutil.h"
#include "memsamples.h"
#include "memutil.h"
#include "number_format.h"
#include "systemstats.h"
#include "thread_place.h"
#include "zorcli.h"

namespace {

const char* whyLeft(bool saved) { return saved ? settingsleft::kRegisterFailed : settingsleft::kNotSaved; }

// A register's value as the lines show it, in the case of the access lines' register names.
std::string valueText(bool known, uint64_t value, bool wide) {
    if (!known) return settingsleft::kUnknown;
    return wide ? numfmt::hex16Lower(value) : numfmt::hex8Lower(value);
}

// One report per register and reason, naming the processors it was left on.
void reportCounterControlsLeft(ZORCli& z, unsigned pkg, const CPU& cpu,
                               const std::vector<CPUUtil::ControlLeft>& controls) {
    std::map<std::pair<unsigned, bool>, std::vector<SettingLeft>> registers;
    for (const CPUUtil::ControlLeft& c : controls)
        registers[{c.msr, c.saved}].push_back({cpu.osThreadNum(c.thread), valueText(c.known, c.value, true),
                                               valueText(c.saved, c.found, true)});
    for (const auto& r : registers)
        z.reportNotRestored(pkg, "counter control MSR 0x" + numfmt::hexDigitsLower(r.first.first),
                            whyLeft(r.first.second), r.second, cpu.threadCount());
}

void reportMemoryControlsLeft(ZORCli& z, unsigned pkg, const std::vector<MEMUtil::ControlLeft>& controls) {
    for (const MEMUtil::ControlLeft& c : controls) {
        const std::string name =
            c.reg == 0 ? "memory counter box control" : "memory counter control " + std::to_string(c.reg - 1);
        z.reportNotRestored(
            pkg, name + " of controller " + std::to_string(c.mc) + ", channel " + std::to_string(c.ch),
            whyLeft(c.saved), {{0, valueText(c.known, c.value, false), valueText(c.saved, c.found, false)}});
    }
}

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
    // The controls were programmed with the model, so every package of the model, also before
    // init.
    SystemStats* stats = model();
    for (unsigned p = 0; stats && p < stats->packageCount(); ++p) {
        CPUUtil* util = cpuStats(p);
        if (util) reportCounterControlsLeft(*this, p, *util->cpu(), util->cleanUp());
        if (MEMUtil* mem = memStats(p)) reportMemoryControlsLeft(*this, p, mem->cleanUp());
        if (util && p < cpuData.size()) freeMemTestBuffers(*this, p, util->cpu());
    }
    cpuData.clear();
    for (CPUExtSamples* ext : cpuSamples) delete ext;
    cpuSamples.clear();
    for (MEMExtSamples* ext : memSamples) delete ext;
    memSamples.clear();
}
