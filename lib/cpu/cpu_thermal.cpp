// Digital thermal sensor readouts, thermal status words and their sticky log bits.
#include "cpu.h"
#include "regbits.h"

using regbits::field;

namespace {

constexpr unsigned kCoreThermStatus = 0x19C;
constexpr unsigned kThermalMargin = 0x1A1;
constexpr unsigned kPkgThermStatus = 0x1B1;
// Writing 0 to the low word clears the log bits; the status bits are read-only.
constexpr uint64_t kStatusWord = 0xFFFFFFFFu;

// The status word of a thermal status register, the package's or a core's: its bits 31:0.
ThermalStatusWord statusWordOf(uint64_t reg) { return {static_cast<uint32_t>(field(reg, 31, 0))}; }

}  // namespace

uint32_t CPU::packageDTS() {
    pkgDTS = statusWordOf(readPackage(kPkgThermStatus)).dts();
    return pkgDTS;
}

int CPU::packageTemperature() {
    packageDTS();
    return maxTemp - static_cast<int>(pkgDTS);
}

uint32_t CPU::packageThermStatus() {
    pkgThermStatus = statusWordOf(readPackage(kPkgThermStatus)).word;
    return pkgThermStatus;
}

bool CPU::clearPkgThermStatus() { return modifyRegister(pkgOsNum, kPkgThermStatus, kStatusWord, 0); }

uint32_t CPU::thermalMargin() { return static_cast<uint32_t>(field(readPackage(kThermalMargin), 15, 0)); }

uint32_t CPU::coreTemperature(unsigned core) {
    return statusWordOf(readRegister(coreOsNum(core), kCoreThermStatus)).dts();
}

uint32_t CPU::coreThermalStatus(unsigned core) {
    return statusWordOf(readRegister(coreOsNum(core), kCoreThermStatus)).word;
}

bool CPU::clearCoreThermalStatus(unsigned core) {
    return modifyRegister(coreOsNum(core), kCoreThermStatus, kStatusWord, 0);
}
