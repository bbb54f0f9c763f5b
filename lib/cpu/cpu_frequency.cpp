// Turbo ratio tables, turbo switch, P-state ratio and voltage, uncore ratio limits.
#include "cpu.h"
#include "regbits.h"

using regbits::field;

namespace {

constexpr unsigned kTurboRatioLimit = 0x1AD;
constexpr unsigned kTurboRatioCores = 0x1AE;
constexpr unsigned kTurboRatioLimit2 = 0x1AF;
constexpr unsigned kMiscEnable = 0x1A0;
// A set bit 38 in MSR 0x1A0 means turbo is disabled.
constexpr unsigned kTurboDisableBit = 38;
constexpr unsigned kPerfStatus = 0x198;
constexpr unsigned kUncoreRatioLimit = 0x620;
constexpr unsigned kUncorePerfStatus = 0x621;

// Voltage fields count 1/8192 V; the division is single precision like the hardware's tools.
double voltsOf(uint64_t raw) { return static_cast<double>(static_cast<float>(raw) / 8192.0f); }

}  // namespace

// Bits 7:0 of 0x1AD times busFrequency. For example, a ratio of 42 gives 4.2e9.
double CPU::maxTurboFrequency() {
    return static_cast<double>(field(readPackage(kTurboRatioLimit), 7, 0)) * busFrequency;
}

// Both registers are read before i is checked. An i outside 0-7 returns with cores and ratio
// unchanged; otherwise byte i of each is taken, so i = 2 reads bits 23:16.
void CPU::getTurboRatioLimit(int i, unsigned& cores, double& ratio) {
    uint64_t ratios = readPackage(kTurboRatioLimit);
    uint64_t counts = readPackage(kTurboRatioCores);
    if (i < 0 || i > 7) return;
    cores = regbits::byteOf(counts, static_cast<unsigned>(i));
    ratio = regbits::byteOf(ratios, static_cast<unsigned>(i));
}

// sel picks the register, and n from 1 to 24 picks byte (n - 1) % 8 of that register. So n = 1, 9
// and 17 all read byte 0, and any other sel or n returns 0.
double CPU::getTurboBin(int sel, int n) {
    static const unsigned kRegisters[] = {kTurboRatioLimit, kTurboRatioCores, kTurboRatioLimit2};
    if (sel < 0 || sel > 2) return 0;
    uint64_t value = readPackage(kRegisters[sel]);
    if (n < 1 || n > 24) return 0;
    return regbits::byteOf(value, static_cast<unsigned>((n - 1) % 8));
}

// byCore selects whether n is a core ordinal or a thread ordinal. Enabling clears the disable bit
// and disabling sets it, leaving every other bit of 0x1A0 under the mask rule of modifyRegister.
bool CPU::setTurbo(unsigned n, bool byCore, bool enable) {
    unsigned os = byCore ? coreOsNum(n) : osThreadNum(n);
    uint64_t mask = uint64_t{1} << kTurboDisableBit;
    return modifyRegister(os, kMiscEnable, mask, enable ? 0 : mask);
}

// Returns true unless a successful read shows the disable bit set.
bool CPU::isTurboEnabled(unsigned n, bool byCore) {
    bool enabled = true;  // a failed read counts as 0: turbo on
    readTurboEnabled(n, byCore, enabled);
    return enabled;
}

// Returns false on a failed read and leaves enabled untouched. Otherwise enabled is the inverse of
// bit 38.
bool CPU::readTurboEnabled(unsigned n, bool byCore, bool& enabled) const {
    uint64_t value = 0;
    if (!readRegister(byCore ? coreOsNum(n) : osThreadNum(n), kMiscEnable, value)) return false;
    enabled = !regbits::bit(value, kTurboDisableBit);
    return true;
}

// The package reads bits 12:8, while corePstate reads the wider bits 15:8.
double CPU::packagePstate() { return static_cast<double>(field(readPackage(kPerfStatus), 12, 8)); }

uint32_t CPU::corePstate(unsigned core) {
    return static_cast<uint32_t>(field(readRegister(coreOsNum(core), kPerfStatus), 15, 8));
}

// Bits 47:32 count 1/8192 V. For example, 6144 gives 0.75.
double CPU::packageVID() { return voltsOf(field(readPackage(kPerfStatus), 47, 32)); }

double CPU::coreVoltage(unsigned core) {
    return voltsOf(field(readRegister(coreOsNum(core), kPerfStatus), 47, 32));
}

// Bits 6:0 of MSR 0x621.
uint32_t CPU::getUncoreRatio() { return static_cast<uint32_t>(field(readPackage(kUncorePerfStatus), 6, 0)); }

// Bits 31:16 of the same status register, in 1/8192 V.
double CPU::getUncoreVoltage() { return voltsOf(field(readPackage(kUncorePerfStatus), 31, 16)); }

// The minimum limit is in bits 14:8 of 0x620, and the maximum is in bits 6:0.
uint32_t CPU::getUncoreMinRatioLimit() {
    return static_cast<uint32_t>(field(readPackage(kUncoreRatioLimit), 14, 8));
}

uint32_t CPU::getUncoreMaxRatioLimit() {
    uint32_t ratio = 0;  // a failed read counts as 0
    readUncoreMaxRatioLimit(ratio);
    return ratio;
}

// Returns false on a failed read, leaving ratio unchanged.
bool CPU::readUncoreMaxRatioLimit(uint32_t& ratio) const {
    uint64_t value = 0;
    if (!readRegister(pkgOsNum, kUncoreRatioLimit, value)) return false;
    ratio = static_cast<uint32_t>(field(value, 6, 0));
    return true;
}

bool CPU::setUncoreMaxRatioLimit(unsigned ratio) {
    // The low word keeps only the minimum field; the maximum is replaced; the high word stays.
    return modifyRegister(pkgOsNum, kUncoreRatioLimit, 0xFFFFFFFFu & ~uint64_t{0x7F00}, ratio & 0x7Fu);
}
