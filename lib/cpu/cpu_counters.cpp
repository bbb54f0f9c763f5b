// Free-running counters, C-state residencies, configurable TDP and identification registers.
#include "cpu.h"
#include "cpu_generations.h"
#include "regbits.h"

using regbits::field;

namespace {

constexpr unsigned kTimeStamp = 0x10;
constexpr unsigned kPlatformId = 0x17;
constexpr unsigned kPpinCtl = 0x4E;
constexpr unsigned kPpin = 0x4F;
constexpr unsigned kBiosSignId = 0x8B;
constexpr unsigned kPlatformInfo = 0xCE;
constexpr unsigned kMperf = 0xE7;
constexpr unsigned kAperf = 0xE8;
constexpr unsigned kEnergyPerfBias = 0x1B0;
// fixedCounter accepts n from 0 to 3, reading MSRs 0x309 to 0x30C. For example, n = 2 reads 0x30B.
constexpr unsigned kFixedCounters = 4;
constexpr unsigned kCfgTdpLevel1 = 0x649;
constexpr unsigned kCfgTdpLevel2 = 0x64A;
constexpr unsigned kCfgTdpControl = 0x64B;

// Residency registers indexed by CPU::CStates; 0 where the state has none.
unsigned coreResidencyRegister(CPU::CStates state) {
    // Only C1, C3, C6 and C7 have a core residency register. Every other state maps to 0, which
    // callers read as "no register".
    switch (state) {
    case CPU::CORE_C1: return 0x660;
    case CPU::CORE_C3: return 0x3FC;
    case CPU::CORE_C6: return 0x3FD;
    case CPU::CORE_C7: return 0x3FE;
    default: return 0;
    }
}

// Only the listed package states have a register. Any core state or unlisted state maps to 0.
unsigned packageResidencyRegister(CPU::CStates state) {
    switch (state) {
    case CPU::PKG_C2: return 0x60D;
    case CPU::PKG_C3: return 0x3F8;
    case CPU::PKG_C6: return 0x3F9;
    case CPU::PKG_C7: return 0x3FA;
    case CPU::PKG_C8: return 0x630;
    case CPU::PKG_C9: return 0x631;
    case CPU::PKG_C10: return 0x632;
    default: return 0;
    }
}

}  // namespace

uint64_t CPU::timeStamp(unsigned thread) { return readRegister(osThreadNum(thread), kTimeStamp); }
uint64_t CPU::timeStamp2(unsigned core) { return readRegister(coreOsNum(core), kTimeStamp); }
uint64_t CPU::aperf(unsigned thread) { return readRegister(osThreadNum(thread), kAperf); }
uint64_t CPU::mperf(unsigned thread) { return readRegister(osThreadNum(thread), kMperf); }

// An n of 4 or more returns 0 without touching hardware.
uint64_t CPU::fixedCounter(unsigned thread, unsigned n) {
    return n < kFixedCounters ? readRegister(osThreadNum(thread), kFixedCtr0Msr + n) : 0;
}

uint64_t CPU::fixedCtr0(unsigned thread) { return readRegister(osThreadNum(thread), kFixedCtr0Msr); }
uint64_t CPU::fixedCtr1(unsigned thread) { return readRegister(osThreadNum(thread), kFixedCtr0Msr + 1); }

uint32_t CPU::energyPolicy(unsigned thread) {
    // Only the low 32 bits of the bias register are returned.
    return static_cast<uint32_t>(field(readRegister(osThreadNum(thread), kEnergyPerfBias), 31, 0));
}

bool CPU::resetFixedCounter(unsigned os, unsigned msr, uint64_t value) {
    return writeRegister(os, msr, value);
}

uint64_t CPU::readMsr(unsigned thread, unsigned msr) { return readRegister(osThreadNum(thread), msr); }

// words must point to at least two 32-bit values. They are passed to regbits::join in the order
// given, making one 64-bit write.
bool CPU::writeMsr(unsigned thread, unsigned msr, uint32_t* words) {
    return writeRegister(osThreadNum(thread), msr, regbits::join(words[0], words[1]));
}

// A state without a core register returns 0 without a read, so a 0 result can mean either no
// register or zero residency.
uint64_t CPU::getCStatesResidency(unsigned core, CStates state) {
    unsigned msr = coreResidencyRegister(state);
    return msr ? readRegister(coreOsNum(core), msr) : 0;
}

// The same rule as getCStatesResidency applies, but the read goes through the package's processor.
uint64_t CPU::getPCStatesResidency(CStates state) {
    unsigned msr = packageResidencyRegister(state);
    return msr ? readPackage(msr) : 0;
}

uint64_t CPU::platformInfo() { return readPackage(kPlatformInfo); }
// Bit 27 of the platform info register.
bool CPU::isSamplePart() { return regbits::bit(readPackage(kPlatformInfo), 27); }
// Bits 52:50 of MSR 0x17, so the result ranges from 0 to 7.
uint32_t CPU::getPlatformID() { return static_cast<uint32_t>(field(readPackage(kPlatformId), 52, 50)); }
// The microcode ID is the upper 32 bits of MSR 0x8B.
uint32_t CPU::getBiosUcodeID() { return static_cast<uint32_t>(field(readPackage(kBiosSignId), 63, 32)); }
uint64_t CPU::getPPINCtl() { return readPackage(kPpinCtl); }

uint64_t CPU::getPPIN() {
    // Bit 1 of the control register enables the number; without it 0x4F must not be read.
    return regbits::bit(readPackage(kPpinCtl), 1) ? readPackage(kPpin) : 0;
}

// Bits 1:0 of the control register, so the level ranges from 0 to 3.
uint32_t CPU::getConfigTDPCtrlLevel() {
    return static_cast<uint32_t>(field(readPackage(kCfgTdpControl), 1, 0));
}
bool CPU::getConfigTDPCtrlLock() { return regbits::bit(readPackage(kCfgTdpControl), 31); }

// Only levels 1 and 2 have a register. Any other level gives 0, and each getter below then returns
// 0 without reading.
unsigned CPU::cfgTDPLevelRegister(CfgTDPLevels level) const {
    return level == CFG_TDP_LEVEL1 ? kCfgTdpLevel1 : level == CFG_TDP_LEVEL2 ? kCfgTdpLevel2 : 0;
}

// Bits 14:0 are divided by powerUnit. For example, a raw value of 840 with a powerUnit of 8 gives
// 105.
double CPU::getCfgTDPLvlPkgTDP(CfgTDPLevels level) {
    unsigned msr = cfgTDPLevelRegister(level);
    return msr ? static_cast<double>(field(readPackage(msr), 14, 0)) / powerUnit : 0;
}

// The ratio in bits 23:16 is returned raw and not scaled by busFrequency.
double CPU::getCfgTDPLvlPkgRatio(CfgTDPLevels level) {
    unsigned msr = cfgTDPLevelRegister(level);
    return msr ? static_cast<double>(field(readPackage(msr), 23, 16)) : 0;
}

// The maximum is in bits 46:32 and is scaled like the TDP field.
double CPU::getCfgTDPLvlPkgMax(CfgTDPLevels level) {
    unsigned msr = cfgTDPLevelRegister(level);
    return msr ? static_cast<double>(field(readPackage(msr), 46, 32)) / powerUnit : 0;
}

// The minimum is in bits 61:47 and is scaled by powerUnit the same way.
double CPU::getCfgTDPLvlPkgMin(CfgTDPLevels level) {
    unsigned msr = cfgTDPLevelRegister(level);
    return msr ? static_cast<double>(field(readPackage(msr), 61, 47)) / powerUnit : 0;
}
