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

}  // namespace

uint32_t CPU::packageDTS() {
    pkgDTS = static_cast<uint32_t>(field(readPackage(kPkgThermStatus), 22, 16));
    return pkgDTS;
}

int CPU::packageTemperature() {
    packageDTS();
    return maxTemp - static_cast<int>(pkgDTS);
}

uint32_t CPU::packageThermStatus() {
    pkgThermStatus = static_cast<uint32_t>(field(readPackage(kPkgThermStatus), 31, 0));
    return pkgThermStatus;
}

bool CPU::clearPkgThermStatus() { return modifyRegister(pkgOsNum, kPkgThermStatus, kStatusWord, 0); }

uint32_t CPU::thermalMargin() { return static_cast<uint32_t>(field(readPackage(kThermalMargin), 15, 0)); }

uint32_t CPU::coreTemperature(unsigned core) {
    return static_cast<uint32_t>(field(readRegister(coreOsNum(core), kCoreThermStatus), 22, 16));
}

uint32_t CPU::coreThermalStatus(unsigned core) {
    return static_cast<uint32_t>(field(readRegister(coreOsNum(core), kCoreThermStatus), 31, 0));
}

bool CPU::clearCoreThermalStatus(unsigned core) {
    return modifyRegister(coreOsNum(core), kCoreThermStatus, kStatusWord, 0);
}
