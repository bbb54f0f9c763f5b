/*
 * Models one processor package. The constructor pins the process to the package's first thread,
 * reads CPUID identification and cache sizes, then the TCC target and bus numbers, restores the
 * affinity and reads the RAPL units. Every MSR access converts between a 64-bit value and the
 * IMSR's two words, low first. identify must run before cpuBusNo and readUnits, because both look
 * up the generation by signature. The cached ratios are filled only by initStatic.
 */
#include "cpu.h"

#include <cmath>
#include <cstring>

#include "cpu_generations.h"
#include "cputopology.h"
#include "imsr.h"
#include "regbits.h"
#include "thread_affinity.h"

using regbits::field;

namespace {

// Leaf 4 lists a handful of caches; a broken answer must not loop forever.
constexpr unsigned kMaxCacheLeaves = 16;

// Takes the register's four bytes as characters, lowest byte first; leaf 0 spells the vendor in
// EBX, EDX, ECX order.
std::string registerText(uint32_t word) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((word >> (8 * i)) & 0xFF);
    return s;
}

}  // namespace

CPU::CPU(unsigned pkg, IMSR* hw, CPUTopology* topo) {
    featureRecord = new CPUID::Features{};
    pkgNum = pkg;
    pkgOsNum = static_cast<uint32_t>(topo->ordinalToOS(pkg, 0, 0));
    topology = topo;
    imsr = hw;
    numThreads = topo->threadCount(static_cast<int>(pkg), -1);
    numCores = topo->coreCount(static_cast<int>(pkg));

    // CPUID answers for the processor the caller runs on: pin to the package first.
    void* saved = saveAffinity();
    pinToProcessor(pkgOsNum);
    identify();
    readCaches();
    maxTemp = static_cast<int>(tccTargetTemp());
    for (int i = 0; i < 8; ++i) busNumbers[i] = cpuBusNo(i);
    restoreSavedAffinity(saved);

    // This MSR is read by OS number through the IMSR, so it needs no pin.
    readUnits();
}

CPU::~CPU() { delete featureRecord; }

void CPU::identify() {
    CPUID::ExtendedFuncInfo ext{};
    CPUID::cpuid(&ext);
    // The brand leaves 0x80000002 to 0x80000004 exist only when the highest extended leaf is at
    // least 0x80000004. Each leaf gives 16 bytes: strnlen drops trailing NUL padding, and a part
    // with no NUL is taken whole.
    if (ext.maxExtendedLeaf() > 0x80000003u) {
        for (unsigned leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
            char part[16];
            CPUID::cpuid(leaf, part, 0);
            brand.append(part, strnlen(part, sizeof part));
        }
    }

    CPUID::VendorID leaf0{};
    CPUID::cpuid(&leaf0);
    vendorId = registerText(leaf0.ebx) + registerText(leaf0.edx) + registerText(leaf0.ecx);
    vendorCode = CPUID::vendorOf(vendorId.c_str());
    vendorName = vendorCode == CPUID::VENDOR_AMD     ? AMD_VENDORSTRING
                 : vendorCode == CPUID::VENDOR_VARNO ? VARNO_VENDORSTRING
                                                     : "Unknown";

    CPUID::cpuid(featureRecord);
    cpuStepping = featureRecord->stepping();
    cpuModel = featureRecord->model();
    cpuFamily = featureRecord->family();
    processorType = featureRecord->processorType();
    cpuExtModel = featureRecord->extendedModel();
    cpuExtFamily = featureRecord->extendedFamily();
    // Packs the leaf 1 fields: extended family 0, extended model 5, family 6, model 5 and stepping
    // 4 give 0x50654.
    signature = cpuExtFamily << 20 | cpuExtModel << 16 | cpuFamily << 8 | cpuModel << 4 | cpuStepping;

    CPUID::ThermalPower leaf6{};
    CPUID::cpuid(&leaf6);
    pkgTempSupported = leaf6.packageThermalManagement();
    coreTempSupported = leaf6.digitalThermalSensor();
    turboSupported = leaf6.turboAvailable();

    // SMT is on only when the feature bit is set and the package has more threads than cores.
    smtOn = featureRecord->multiThreading() && numCores < numThreads;
}

void CPU::readCaches() {
    for (unsigned sub = 0; sub < kMaxCacheLeaves; ++sub) {
        CPUID::CacheParameters leaf{};
        CPUID::cpuid(&leaf, sub);
        // Stops at the first subleaf whose eax bits 7:4 are zero.
        if (CPUID::bits(leaf.eax, 7, 4) == 0) break;
        // The size is the product of ebx 11:0 plus 1, ebx 31:22 plus 1 and ecx plus 1. Values
        // above 1023 are shifted into units of 1024: 64 × 12 × 2048 = 1572864 becomes 1536, while
        // 1000 stays as it is.
        uint32_t size =
            (CPUID::bits(leaf.ebx, 11, 0) + 1) * (CPUID::bits(leaf.ebx, 31, 22) + 1) * (leaf.ecx + 1);
        if (size > 1023) size >>= 10;
        unsigned type = leaf.cacheType();
        unsigned level = leaf.cacheLevel();
        // Only L1 data, L1 instruction, unified L2 and unified L3 are kept; a later subleaf of the
        // same kind overwrites an earlier one.
        if (type == CACHE_PARAM_TYPE_DATA && level == 1)
            l1DCacheSize = size;
        else if (type == CACHE_PARAM_TYPE_INSTRUCTION && level == 1)
            l1ICacheSize = size;
        else if (type == CACHE_PARAM_TYPE_UNIFIED && level == 2)
            l2CacheSize = size;
        else if (type == CACHE_PARAM_TYPE_UNIFIED && level == 3)
            l3CacheSize = size;
    }
}

void CPU::readUnits() {
    // Each unit is 2 raised to its field of register 0x606 (energy 12:8, power 3:0, time 19:16),
    // so a raw count divided by it gives the quantity; an energy field of 14 gives 16384.
    uint64_t units = readPackage(0x606);
    unsigned esu = static_cast<unsigned>(field(units, 12, 8));
    cpuEnergyUnit = std::ldexp(1.0, static_cast<int>(esu));
    // A generation with a fixed DRAM unit uses 2^16, whatever the register holds.
    dramEnergyUnit = processorGenerationOf(signature).fixedDramUnit ? std::ldexp(1.0, 16) : cpuEnergyUnit;
    powerUnit = std::ldexp(1.0, static_cast<int>(field(units, 3, 0)));
    timeUnit = std::ldexp(1.0, static_cast<int>(field(units, 19, 16)));
}

unsigned CPU::osThreadNum(unsigned thread) const {
    return static_cast<unsigned>(topology->ordinalToOS(pkgNum, thread));
}

unsigned CPU::coreOsNum(unsigned core) const {
    return static_cast<unsigned>(topology->ordinalToOS(pkgNum, core, 0));
}

void CPU::setAffinity() { pinToProcessor(pkgOsNum); }

bool CPU::readRegister(unsigned os, unsigned msr, uint64_t& value) const {
    unsigned words[2] = {0, 0};
    bool ok = imsr->read(os, msr, words);
    value = ok ? regbits::join(words[0], words[1]) : 0;
    return ok;
}

uint64_t CPU::readRegister(unsigned os, unsigned msr) const {
    uint64_t value = 0;
    readRegister(os, msr, value);
    return value;
}

bool CPU::writeRegister(unsigned os, unsigned msr, uint64_t value) const {
    unsigned words[2] = {static_cast<unsigned>(value), static_cast<unsigned>(value >> 32)};
    return imsr->write(os, msr, words);
}

// fieldValue is taken already in place, not shifted: mask 0xFF00 and value 0x1200 over a register
// reading 0xABCD write 0x12CD.
bool CPU::modifyRegister(unsigned os, unsigned msr, uint64_t fieldMask, uint64_t fieldValue) const {
    uint64_t value = 0;
    if (!readRegister(os, msr, value)) return false;
    return writeRegister(os, msr, (value & ~fieldMask) | (fieldValue & fieldMask));
}

uint32_t CPU::tccTargetTemp() { return static_cast<uint32_t>(field(readPackage(0x1A2), 23, 16)); }
uint32_t CPU::tccTargetOffset() { return static_cast<uint32_t>(field(readPackage(0x1A2), 31, 24)); }
uint32_t CPU::tccTargetTControl() { return static_cast<uint32_t>(field(readPackage(0x1A2), 15, 8)); }

uint32_t CPU::cpuBusNo(int i) {
    const BusNumbers layout = processorGenerationOf(signature).busNumbers;
    // The SixIn128 layout reads register 0x128, the others 0x300. Layouts other than OneIn300 give
    // byte i for i from 0 to 5 and 0 beyond; OneIn300 gives bits 15:8 for every i.
    uint64_t value = readPackage(layout == BusNumbers::SixIn128 ? 0x128 : 0x300);
    if (layout != BusNumbers::OneIn300) return i >= 0 && i <= 5 ? regbits::byteOf(value, i) : 0;
    return static_cast<uint32_t>(field(value, 15, 8));
}

uint32_t CPU::maxNonTurboRatio() { return static_cast<uint32_t>(field(readPackage(0xCE), 15, 8)); }
uint32_t CPU::maxEfficiencyRatio() { return static_cast<uint32_t>(field(readPackage(0xCE), 47, 40)); }
uint32_t CPU::minOperatingRatio() { return static_cast<uint32_t>(field(readPackage(0xCE), 55, 48)); }
uint32_t CPU::configTDPLevels() { return static_cast<uint32_t>(field(readPackage(0xCE), 34, 33)); }

// The constructor does not call this, so these ratios stay 0 until it runs.
void CPU::initStatic() {
    nonTurboRatio = maxNonTurboRatio();
    minOpRatio = minOperatingRatio();
    efficiencyRatio = maxEfficiencyRatio();
    cfgTDPLevelCount = configTDPLevels();
}
