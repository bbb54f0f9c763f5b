// The voltage offset ramp of the overclocked test: on engineering samples only, the core (KQ)
// and CLM offsets rise in small steps until the package draws more than 98 % of its TDP, and
// go back to 0 in the stop; an offset that does not is named with the value it was left at.
//
// No offset may outlive the run. The stop is requested before the stop work calls
// underClock, and the ramp checks it while holding the ramp lock across "check, then write"
// (and "check, then mark overclocked"), which underClock holds too: a ramp step either
// finishes its writes before the reset or sees the stop and writes nothing. Every pause goes through the
// run's stop, so a stop ends the ramp at once.
#include <string>
#include <vector>

#include "cpu.h"
#include "cpusamples.h"
#include "cpuutil.h"
#include "monfilter.h"
#include "number_format.h"
#include "ocmailbox.h"
#include "regbits.h"
#include "zorcli.h"

namespace {

constexpr unsigned kCoreDomain = 0;  // the KQ domain
constexpr unsigned kClmDomain = 2;
constexpr unsigned kFirstOffset = 2;
constexpr unsigned kOffsetStep = 2;
constexpr unsigned kEndOffset = 200;
constexpr double kTargetShareOfTdp = 0.98;
constexpr uint64_t kSettleMicros = 3000000;
constexpr uint64_t kSecondMicros = 1000000;
constexpr uint64_t kStepMicros = 100000;

const char* const kPerCoreLine = "[OVERCLOCK] Per core enabled.";
const char* const kRestoringLine = "[OVERCLOCK] Restoring voltages.";

std::string domainName(unsigned domain) { return domain == kClmDomain ? "CLM" : "KQ"; }

std::string writeError(unsigned domain, unsigned status) {
    return "[OVERCLOCK] Error writing " + domainName(domain) + " domain voltage (error: 0x" +
           numfmt::hexDigitsLower(status) + ").";
}

// The places of the core domain written in one form: every core, or the package.
std::vector<unsigned> coreDomainPlaces(unsigned cores, bool perCore) {
    std::vector<unsigned> places;
    for (unsigned c = 0; perCore && c < cores; ++c) places.push_back(c);
    if (!perCore) places.push_back(OCMailbox::PACKAGE);
    return places;
}

// One offset for the core domain: one package-form write, or one write per core ordinal.
// keepGoing: go on after a failed core (the reset) or stop at the first (the ramp). The status
// that counts is the package-form write's, the first failed core's when stopping there, else
// the last core's. refused, when given, gets every core whose write failed (PACKAGE for the
// package form).
unsigned writeCoreDomain(OCMailbox& box, unsigned cores, bool perCore, unsigned offset, bool keepGoing,
                         std::vector<unsigned>* refused = nullptr) {
    const unsigned notGiven = OCMailbox::NOT_GIVEN;
    unsigned status = 0;
    for (unsigned c : coreDomainPlaces(cores, perCore)) {
        status = box.setVoltageOverride(c, kCoreDomain, notGiven, notGiven, offset);
        if (status == 0) continue;
        if (refused) refused->push_back(c);
        if (!keepGoing) break;
    }
    return status;
}

unsigned writeClmDomain(OCMailbox& box, unsigned offset) {
    const unsigned notGiven = OCMailbox::NOT_GIVEN;
    return box.setVoltageOverride(OCMailbox::PACKAGE, kClmDomain, notGiven, notGiven, offset);
}

std::string offsetText(unsigned offset) { return numfmt::decimal(offset) + "mV"; }

// Offsets the reset may not have taken back (cores, or PACKAGE), read once both domains are
// written; those not at 0 are named with the offset the mailbox holds for each.
void reportOffsetsLeft(ZORCli& z, unsigned pkg, OCMailbox& box, unsigned domain,
                       const std::vector<unsigned>& cores, size_t tried) {
    std::vector<SettingLeft> left;
    for (unsigned core : cores) {
        unsigned offset = 0;
        const bool read = box.getVoltageOffset(core, domain, offset) == 0;
        left.push_back({core, read ? offsetText(offset) : settingsleft::kUnknown, offsetText(0)});
    }
    z.reportNotRestored(pkg, domainName(domain) + " domain voltage offset", "the mailbox did not take it",
                        left, tried, "core");
}

// The reset's form for the core domain: the one the ramp wrote it in, so that every place it
// wrote is put back whatever a fresh query answers now (a failed one reads as the package
// form); when the ramp wrote nothing, the generation's, else the configuration's whatever the
// query's status.
bool resetPerCore(const ZORCli& z, OCMailbox& box, const CCPUData* pkg) {
    if (pkg && pkg->coreOffsetSet) return pkg->coreOffsetPerCore;
    if (z.ndlOrQrv) return true;
    unsigned config = 0;
    box.getOverclockConfig(config);
    return config == 1;
}

// What the ramp reads after a sample, taken while the package's lock is held.
struct PowerReading {
    double watts = 0;
    double meanVolts = 0;
    double core0Volts = 0;
};

// A sample of package n by the filter groups, and its power and voltage whatever the filter:
// a stale power would run the ramp to the largest offset.
PowerReading samplePower(ZORCli& z, unsigned n) {
    PowerReading r;
    CPUUtil* util = z.cpuStats(n);
    if (!util || n >= z.cpuSamples.size() || !z.cpuSamples[n]) return r;
    CPUExtSamples& ext = *z.cpuSamples[n];
    auto hold = z.lockPackage(n);
    z.sampleCPU(n);
    if (!(z.filterMask & MON_F_POWER)) {
        util->samplePkgPower(ext);
        util->sampleCPUVoltage(ext);
    }
    r.watts = ext.pkgEnergy.rate;
    r.meanVolts = ext.avgVoltage;
    if (const CPUSamples* first = ext.at(0)) r.core0Volts = first->voltage.value;
    return r;
}

}  // namespace

void ZORCli::overClock(uint64_t mask) {
    if (runStop.sleepFor(kSettleMicros)) return;
    for (unsigned i = 0; i < socketCount; ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util || !regbits::bit(mask, i) || !util->cpu()->isSamplePart()) continue;
        OCMailbox& box = *util->mailbox;
        const unsigned cores = util->cpu()->coreCount();

        bool perCore = ndlOrQrv;
        if (perCore) {
            showRunMessage(DEVICE_CPU, i, kPerCoreLine);
        } else {
            unsigned config = 0;
            unsigned status = box.getOverclockConfig(config);
            perCore = config == 1;
            if (status == 0 && perCore) showRunMessage(DEVICE_CPU, i, kPerCoreLine);
        }

        // Two samples a second apart: the power is then a rate over that second.
        if (runStop.sleepFor(kSecondMicros)) return;
        samplePower(*this, i);
        if (runStop.sleepFor(kSecondMicros)) return;
        PowerReading before = samplePower(*this, i);
        double target;
        {
            auto hold = lockPackage(i);
            target = util->cpu()->packageTDP() * kTargetShareOfTdp;
        }
        showRunMessage(DEVICE_CPU, i,
                       "[OVERCLOCK] Power=" + numfmt::fixed(before.watts, 1) +
                           ", Volt=" + numfmt::fixed(before.meanVolts, 1) + " (before)");

        unsigned offset = kFirstOffset;
        std::string error;
        for (;;) {
            {
                // Marked under the ramp lock, so a reset that has run already is not undone.
                std::lock_guard<std::mutex> hold(m_rampLock);
                if (runStop.requested()) return;
                overclocked = true;
            }
            if (runStop.sleepFor(kStepMicros)) return;
            if (samplePower(*this, i).watts > target) break;
            {
                std::lock_guard<std::mutex> hold(m_rampLock);
                // The stop work may have reset the offsets already: write nothing more.
                if (runStop.requested()) return;
                if (rampStepHook) rampStepHook();
                CCPUData* pkg = i < cpuData.size() ? &cpuData[i] : nullptr;
                if (pkg) {
                    pkg->coreOffsetSet = true;
                    pkg->coreOffsetPerCore = perCore;
                }
                unsigned status = writeCoreDomain(box, cores, perCore, offset, false);
                if (status != 0) {
                    error = writeError(kCoreDomain, status);
                } else {
                    if (pkg) pkg->clmOffsetSet = true;
                    if ((status = writeClmDomain(box, offset)) != 0) error = writeError(kClmDomain, status);
                }
            }
            if (!error.empty()) {
                showRunMessage(DEVICE_CPU, i, error);
                break;
            }
            offset += kOffsetStep;
            if (offset >= kEndOffset) break;
        }

        if (runStop.sleepFor(kSecondMicros)) return;
        PowerReading after = samplePower(*this, i);
        showRunMessage(DEVICE_CPU, i,
                       "[OVERCLOCK] Power=" + numfmt::fixed(after.watts, 1) +
                           ", Volt=" + numfmt::fixed(after.core0Volts, 3) + " (after)");
        showRunMessage(DEVICE_CPU, i, "[OVERCLOCK] OC=" + std::to_string(offset - kOffsetStep) + "mV");
    }
}

void ZORCli::underClock(uint64_t mask) {
    std::lock_guard<std::mutex> hold(m_rampLock);
    if (!overclocked) return;
    for (unsigned i = 0; i < socketCount; ++i) {
        CPUUtil* util = cpuStats(i);
        if (!util || !regbits::bit(mask, i) || !util->cpu()->isSamplePart()) continue;
        showRunMessage(DEVICE_CPU, i, kRestoringLine);
        OCMailbox& box = *util->mailbox;
        CCPUData* pkg = i < cpuData.size() ? &cpuData[i] : nullptr;
        const bool perCore = resetPerCore(*this, box, pkg);
        const unsigned cores = util->cpu()->coreCount();
        std::vector<unsigned> refused;
        unsigned status = writeCoreDomain(box, cores, perCore, 0, true, &refused);
        if (status != 0) showRunMessage(DEVICE_CPU, i, writeError(kCoreDomain, status));
        const unsigned clmStatus = writeClmDomain(box, 0);
        if (clmStatus != 0) showRunMessage(DEVICE_CPU, i, writeError(kClmDomain, clmStatus));
        if (!pkg) continue;
        // Read back what the ramp set and the reset may have missed: the writes refused, in
        // the form the ramp wrote.
        if (pkg->coreOffsetSet) reportOffsetsLeft(*this, i, box, kCoreDomain, refused, perCore ? cores : 1);
        if (pkg->clmOffsetSet && clmStatus != 0)
            reportOffsetsLeft(*this, i, box, kClmDomain, {OCMailbox::PACKAGE}, 1);
        pkg->coreOffsetSet = pkg->clmOffsetSet = false;
    }
    overclocked = false;
}
