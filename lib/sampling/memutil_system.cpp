// System memory totals from /proc/meminfo and the CAPID4 capability register.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "chipset.h"
#include "cpu.h"
#include "memutil.h"

// Skips everything up to the first digit, then accumulates decimal digits until the first
// non-digit; "MemFree:   812 kB" gives 812, and a line with no digit gives 0.
int parseLine(char* line) {
    const char* p = line;
    while (*p && !isdigit(static_cast<unsigned char>(*p))) ++p;
    int value = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) value = value * 10 + (*p - '0');
    return value;
}

// Rereads the file on every call. A key matches anywhere in a line and the first matching line
// wins; a file that will not open or a key it lacks both give 0.
double MEMUtil::meminfoValue(const char* key) const {
    FILE* f = fopen(meminfoPath.c_str(), "r");
    if (!f) return 0;
    double value = 0;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        if (strstr(line, key)) {
            value = parseLine(line);
            break;
        }
    }
    fclose(f);
    return value;
}

// Rereads MemFree and moves the extremes the tracking flags ask for.
Tracked<double>* MEMUtil::availMem() {
    memFree.set(meminfoValue("MemFree:"), tracking());
    return &memFree;
}

Tracked<double>* MEMUtil::totalMem() {
    // Assigned directly rather than through set(), so the extremes are only overwritten below,
    // never compared.
    memTotal.value = meminfoValue("MemTotal:");
    // The total does not move: once tracked, both extremes are the value.
    if (trackMin) memTotal.min = memTotal.value;
    if (trackMax) memTotal.max = memTotal.value;
    return &memTotal;
}

// Uses the values the last totalMem() and availMem() calls stored, without rereading, so those
// must run first; until both are positive, used is 0.
Tracked<double>* MEMUtil::usedMem() {
    double used = memTotal.value > 0 && memFree.value > 0 ? memTotal.value - memFree.value : 0;
    memUsed.set(used, tracking());
    return &memUsed;
}

// Calling it also refreshes memTotal and memFree and their extremes.
double MEMUtil::percentMem() {
    double total = totalMem()->value;
    double free = availMem()->value;
    double used = total - free;
    return used > 0 && total > 0 ? used / total * 100.0 : 0;
}

uint32_t MEMUtil::getCAPID4() {
    uint64_t base = chipset_->getMMCfgBaseAddr();
    // A base of 0, or one whose low 32 bits are all ones, means no configuration window, so the
    // result is 0, which is also what a failed read gives.
    if (base == 0 || (base & 0xFFFFFFFFu) == 0xFFFFFFFFu) return 0;
    // Generations with counter tables take bus index 1, others index 0.
    int bus = static_cast<int>(cpu_->getBusNo(hasCounterTables() ? 1 : 0));
    unsigned words[2] = {static_cast<unsigned>(base), static_cast<unsigned>(base >> 32)};
    unsigned value = 0;
    if (!msr_->readMemory(words, bus, 30, 3, 0x8C, 4, &value)) value = 0;
    return value;
}
