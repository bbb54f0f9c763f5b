// The sampler's performance-counter controls: saved per thread before they are changed,
// programmed so that the fixed counters run, and written back at clean-up, which returns
// those it could not put back; what the controls say about a thread whose counters stood
// still, and the counters' width.
#include "cpu.h"
#include "cpu_generations.h"
#include "cpuid.h"
#include "cpuutil.h"
#include "imsr.h"

namespace {

constexpr unsigned kGlobalCtrl = 0x38F;
constexpr unsigned kFixedCtrl = 0x38D;
// General counters 0-3 in the low word; fixed counters in the high word, one bit each.
constexpr uint64_t kGeneralEnables = 0xF;
// Fixed counters 0 and 1 in every ring with any-thread counting, counter 2 in every ring.
constexpr uint64_t kFixedFields = 0x377;
// The global enables of fixed counters 0 to 2, and the ring bits of their control fields.
constexpr uint64_t kCountersRead = 0x7ull << 32;
constexpr uint64_t kRingBits[] = {0x3, 0x30, 0x300};

bool readControl(IMSR* msr, unsigned os, unsigned reg, uint64_t* value) {
    unsigned words[2] = {0, 0};
    bool ok = msr->read(os, reg, words);
    *value = uint64_t(words[1]) << 32 | words[0];
    return ok;
}

bool writeControl(IMSR* msr, unsigned os, unsigned reg, uint64_t value) {
    unsigned words[2] = {unsigned(value), unsigned(value >> 32)};
    return msr->write(os, reg, words);
}

// Notes a write the run made to a thread's control.
void noteWritten(std::vector<CPUUtil::SavedControl>& list, unsigned thread, bool written) {
    if (written && thread < list.size()) list[thread].written = true;
}

}  // namespace

void CPUUtil::initialize(bool allowWrites) {
    allowPmuWrites = allowWrites;
    const unsigned threads = cpu_->threadCount();
    samples.clear();
    for (unsigned t = 0; t < threads; ++t) samples.push_back(std::make_unique<CPUSamples>());

    void* affinity = backupAffinity();
    cpu_->setAffinity();
    // A second initialisation must not take our own programming for the original settings.
    if (savedGlobalCtrl.empty() && savedFixedCtrl.empty()) {
        for (unsigned t = 0; t < threads; ++t) {
            unsigned os = cpu_->osThreadNum(t);
            SavedControl global{0, false, false}, fixed{0, false, false};
            global.saved = readControl(msr_, os, kGlobalCtrl, &global.value);
            fixed.saved = readControl(msr_, os, kFixedCtrl, &fixed.value);
            savedGlobalCtrl.push_back(global);
            savedFixedCtrl.push_back(fixed);
        }
    }
    fixedWidth = reportedFixedWidth();  // pinned: the package's own answer
    programPerfCnt();
    restoreAffinity(affinity);
}

void CPUUtil::programPerfCnt() {
    const unsigned fixedCounters = processorGenerationOf(cpu_->getCPUSignature()).fixedCounters;
    const uint64_t global = kGeneralEnables | ((1ull << fixedCounters) - 1) << 32;
    forgetFixedReadings();  // the counters are zeroed below
    for (unsigned t = 0; t < cpu_->threadCount(); ++t) {
        unsigned os = cpu_->osThreadNum(t);
        uint64_t value = 0;
        readControl(msr_, os, kGlobalCtrl, &value);
        if (allowPmuWrites) noteWritten(savedGlobalCtrl, t, writeControl(msr_, os, kGlobalCtrl, global));
        // The high word is kept as found; when it cannot be read there is nothing to keep.
        if (readControl(msr_, os, kFixedCtrl, &value) && allowPmuWrites)
            noteWritten(savedFixedCtrl, t,
                        writeControl(msr_, os, kFixedCtrl, (value & ~0xFFFFFFFFull) | kFixedFields));
        for (unsigned n = 0; n < fixedCounters; ++n) cpu_->resetFixedCounter(os, kFixedCtr0Msr + n, 0);
    }
}

bool CPUUtil::fixedCountersEnabled(unsigned thread) {
    const unsigned os = cpu_->osThreadNum(thread);
    uint64_t global = 0, fixed = 0;
    if (!readControl(msr_, os, kGlobalCtrl, &global) || !readControl(msr_, os, kFixedCtrl, &fixed))
        return false;
    if ((global & kCountersRead) != kCountersRead) return false;
    for (uint64_t ring : kRingBits)
        if (!(fixed & ring)) return false;
    return true;
}

bool CPUUtil::idleNotStopped(unsigned thread) {
    // MPERF counts only while the thread runs, whatever the performance-counter controls say:
    // when it stood still too, the thread was halted and its controls need not be read.
    const uint64_t mperf = reading(thread, MPERF, IPC_SAMPLER).value;
    ThreadReadings& r = readings[thread];
    const bool halted = r.idleMperfSeen && mperf == r.idleMperf;
    r.idleMperf = mperf;
    r.idleMperfSeen = true;
    return halted || fixedCountersEnabled(thread);
}

unsigned CPUUtil::reportedFixedWidth() {
    constexpr unsigned kDefault = 48;
    CPUID::VendorID leaf0{};
    CPUID::cpuid(&leaf0);
    if (leaf0.maxLeaf() < 0xA) return kDefault;
    CPUID::PerfmonFeatures leafA{};
    CPUID::cpuid(&leafA);
    // Version 2 and later report the fixed counters' width in EDX bits 12:5.
    const unsigned width = CPUID::bits(leafA.edx, 12, 5);
    return CPUID::bits(leafA.eax, 7, 0) >= 2 && width > 0 && width <= 64 ? width : kDefault;
}

std::vector<CPUUtil::ControlLeft> CPUUtil::cleanUp() {
    const struct {
        std::vector<SavedControl>* list;
        unsigned reg;
    } controls[] = {{&savedGlobalCtrl, kGlobalCtrl}, {&savedFixedCtrl, kFixedCtrl}};
    std::vector<ControlLeft> left;
    for (const auto& c : controls) {
        for (size_t i = 0; i < c.list->size(); ++i) {
            const SavedControl& found = (*c.list)[i];
            const unsigned os = cpu_->osThreadNum(unsigned(i));
            const bool back = found.saved && writeControl(msr_, os, c.reg, found.value);
            if (!back && found.written)
                left.push_back({c.reg, unsigned(i), found.saved, false, 0, found.value});
        }
        c.list->clear();
    }
    // Read once every write-back is done.
    for (ControlLeft& control : left)
        control.known = readControl(msr_, cpu_->osThreadNum(control.thread), control.msr, &control.value);
    return left;
}
