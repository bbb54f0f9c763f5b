#pragma once
// Facts of the simulated processor registers that other pieces of the simulated server
// (live counters, power and thermal dynamics) compute with.
#include <cstdint>

struct SimProfile;

namespace SimCpuRegs {

// MSR 0x606: power in 1/8 W, energy in 2^-14 J, time in 2^-10 s.
constexpr unsigned kPowerUnitExp = 3;
constexpr unsigned kEnergyUnitExp = 14;
constexpr unsigned kTimeUnitExp = 10;

// Counts per joule of the package, core and uncore energy counters.
double energyUnit(const SimProfile& profile);
// Counts per joule of the DRAM energy counter: a fixed 2^16 on the server generations.
double dramEnergyUnit(const SimProfile& profile);
// A raw energy counter value (wrapping at 2^32) for joules at the given unit.
uint64_t energyCount(double joules, double unit);

// Thermal status words: live bits read-only, log bits cleared by writing 0.
constexpr uint64_t kPkgThermLogBits = 0x2A | 1u << 11 | 1u << 13;
constexpr uint64_t kCoreThermLogBits = 0x2A | 1u << 7 | 1u << 9 | 1u << 11 | 1u << 13 | 1u << 15;

constexpr unsigned kTurboDisableBit = 38;

}  // namespace SimCpuRegs
