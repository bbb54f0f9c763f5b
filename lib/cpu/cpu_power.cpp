// Energy counters, TDP, DRAM power information and the package power limits.
#include <cmath>

#include "cpu.h"
#include "regbits.h"

using regbits::field;

namespace {

constexpr unsigned kPowerLimit = 0x610;
constexpr unsigned kPkgEnergy = 0x611;
constexpr unsigned kPkgPowerInfo = 0x614;
constexpr unsigned kDramEnergy = 0x619;
constexpr unsigned kDramPowerInfo = 0x61C;
constexpr unsigned kCoreEnergy = 0x639;
constexpr unsigned kUncoreEnergy = 0x641;
constexpr unsigned kEnergyReportingEnable = 0x60F;

// Power-limit fields are 15 bits wide; a larger value would spill into enable and clamp.
constexpr uint64_t kPowerFieldMask = 0x7FFF;

}  // namespace

// Each energy getter returns the raw 32-bit count in hardware units, not joules.
double CPU::packageEnergy() { return static_cast<double>(field(readPackage(kPkgEnergy), 31, 0)); }
double CPU::coreEnergy() { return static_cast<double>(field(readPackage(kCoreEnergy), 31, 0)); }
double CPU::uncoreEnergy() { return static_cast<double>(field(readPackage(kUncoreEnergy), 31, 0)); }
double CPU::dramEnergy() { return static_cast<double>(field(readPackage(kDramEnergy), 31, 0)); }

// Writes 1 to MSR 0x60F through the package's processor.
bool CPU::enableEnergyReporting() { return writeRegister(pkgOsNum, kEnergyReportingEnable, 1); }

// Bits 14:0 of 0x614 divided by powerUnit.
double CPU::packageTDP() { return static_cast<double>(field(readPackage(kPkgPowerInfo), 14, 0)) / powerUnit; }
double CPU::dramTDP() { return static_cast<double>(field(readPackage(kDramPowerInfo), 14, 0)) / powerUnit; }
double CPU::dramMinPower() {
    return static_cast<double>(field(readPackage(kDramPowerInfo), 30, 16)) / powerUnit;
}
double CPU::dramMaxPower() {
    return static_cast<double>(field(readPackage(kDramPowerInfo), 46, 32)) / powerUnit;
}
// The DRAM window fields start at bit 48 of 0x61C.
double CPU::getDramTime() { return timeWindow(readPackage(kDramPowerInfo), 48); }

// y is the 5-bit exponent at expLo and z is the 2-bit fraction above it. The window is (1 + z/4) *
// 2^y / timeUnit; for example, y = 10, z = 2 and a timeUnit of 1024 give 1.5.
double CPU::timeWindow(uint64_t value, unsigned expLo) const {
    unsigned y = static_cast<unsigned>(field(value, expLo + 4, expLo));
    unsigned z = static_cast<unsigned>(field(value, expLo + 6, expLo + 5));
    return (1 + z / 4.0) * std::ldexp(1.0, static_cast<int>(y)) * (1 / timeUnit);
}

double CPU::getPL1() { return static_cast<double>(field(readPackage(kPowerLimit), 14, 0)) / powerUnit; }
uint32_t CPU::getPL1Enabled() { return static_cast<uint32_t>(field(readPackage(kPowerLimit), 15, 15)); }
uint32_t CPU::getPL1Clamp() { return static_cast<uint32_t>(field(readPackage(kPowerLimit), 16, 16)); }
// The PL1 window starts at bit 17. Only the PL2 window below is also multiplied by 1000.
double CPU::getPL1Time() { return timeWindow(readPackage(kPowerLimit), 17); }
double CPU::getPL2() { return static_cast<double>(field(readPackage(kPowerLimit), 46, 32)) / powerUnit; }
uint32_t CPU::getPL2Enabled() { return static_cast<uint32_t>(field(readPackage(kPowerLimit), 47, 47)); }
uint32_t CPU::getPL2Clamp() { return static_cast<uint32_t>(field(readPackage(kPowerLimit), 48, 48)); }
double CPU::getPL2Time() { return timeWindow(readPackage(kPowerLimit), 49) * 1000; }
uint32_t CPU::getRaplLock() { return static_cast<uint32_t>(field(readPackage(kPowerLimit), 63, 63)); }
uint64_t CPU::getRaplLimit() { return readPackage(kPowerLimit); }

// watts is masked to 15 bits, multiplied by powerUnit, and the truncated product is masked again.
// For example, 95 with a powerUnit of 8 gives 760 in bits 14:0.
bool CPU::setPL1(unsigned watts) {
    uint64_t raw = static_cast<uint64_t>((watts & kPowerFieldMask) * powerUnit) & kPowerFieldMask;
    return modifyRegister(pkgOsNum, kPowerLimit, kPowerFieldMask, raw);
}

bool CPU::setPL2(unsigned watts) {
    uint64_t raw = static_cast<uint64_t>((watts & kPowerFieldMask) * powerUnit) & kPowerFieldMask;
    // The same conversion as setPL1, shifted into bits 46:32.
    return modifyRegister(pkgOsNum, kPowerLimit, kPowerFieldMask << 32, raw << 32);
}

// The remaining writers take their value already in its register position.
bool CPU::setPL1Time(unsigned value) { return modifyRegister(pkgOsNum, kPowerLimit, 0x00FE0000u, value); }
// Only bit 16 is in the mask, so value must already hold the clamp at bit 16.
bool CPU::setPL1Clamp(unsigned value) { return modifyRegister(pkgOsNum, kPowerLimit, 0x00010000u, value); }
bool CPU::setRaplLock(unsigned value) {
    // Bit 31 of value is moved to bit 63, and every other bit of value is dropped.
    return modifyRegister(pkgOsNum, kPowerLimit, uint64_t{1} << 63, uint64_t{value & 0x80000000u} << 32);
}
