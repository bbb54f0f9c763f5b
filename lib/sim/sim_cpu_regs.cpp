// The processor registers of the simulated server: ratios and turbo, uncore limits, P-state
// status, energy units and counters, power limits, thermal status, counters, residencies,
// configurable TDP and identification. Values are static here; the live pieces (counters
// advancing with load, temperatures) refine these definitions through hooks.
#include "sim/sim_cpu_regs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cpu_generations.h"
#include "sim/sim_clock.h"
#include "sim/sim_populator.h"
#include "sim/sim_profile.h"
#include "sim/sim_server.h"

namespace {

constexpr uint64_t kReadOnly = 0;

SimRegisterDef reg(SimScope scope, uint64_t initial, uint64_t writeMask = ~0ull) {
    SimRegisterDef d;
    d.scope = scope;
    d.initial = initial;
    d.writeMask = writeMask;
    return d;
}

// Eight ratio bytes of a table, the last entry repeated.
uint64_t ratioBytes(const std::vector<unsigned>& table, unsigned fallback) {
    uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i) {
        unsigned r = table.empty() ? fallback : table[std::min<size_t>(i, table.size() - 1)];
        v |= uint64_t(r & 0xFF) << (8 * i);
    }
    return v;
}

uint64_t watts(double w) { return uint64_t(std::lround(w * (1u << SimCpuRegs::kPowerUnitExp))) & 0x7FFF; }

// RAPL time window closest to the given seconds: exponent Y in bits 4:0, fraction Z in 6:5.
uint64_t timeWindow(double seconds) {
    uint64_t best = 0;
    double bestError = 1e300;
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned z = 0; z < 4; ++z) {
            double s = std::ldexp(1.0 + z / 4.0, int(y)) / (1u << SimCpuRegs::kTimeUnitExp);
            double error = std::fabs(s - seconds);
            if (error < bestError) {
                bestError = error;
                best = z << 5 | y;
            }
        }
    return best;
}

uint64_t volts(double v, unsigned lo) { return uint64_t(std::lround(v * 8192)) << lo; }

void defineIdentification(const SimProfile& p, SimServer& s) {
    // Platform information: non-turbo, efficiency and minimum ratios, two configurable-TDP
    // levels, programmable turbo ratios (bit 28), and bit 27 on an engineering sample.
    uint64_t info = uint64_t(p.baseRatio & 0xFF) << 8 | 1ull << 28 | 2ull << 33 |
                    uint64_t(p.efficiencyRatio & 0xFF) << 40 | uint64_t(p.minRatio & 0xFF) << 48 |
                    (p.engineeringSample ? 1ull << 27 : 0);
    s.defineMsr(0xCE, reg(SimScope::Package, info, kReadOnly));
    s.defineMsr(0x17, reg(SimScope::Package, 1ull << 50, kReadOnly));  // platform ID 1
    s.defineMsr(0x8B, reg(SimScope::Core, uint64_t(0x2000000u | (p.signature & 0xFFFF)) << 32, kReadOnly));
    // PPIN: enabled and unlocked; the number itself only reads while enabled.
    s.defineMsr(0x4E, reg(SimScope::Package, 2, 3));
    SimRegisterDef ppin = reg(SimScope::Package, 0, kReadOnly);
    ppin.onRead = [](SimServer& server, const SimRegRef& ref, uint64_t*) {
        return (server.peekMsr(ref.cpu, 0x4E) & 2) != 0;
    };
    s.defineMsr(0x4F, ppin);
    for (unsigned pkg = 0; pkg < p.packages; ++pkg)
        s.setMsrInitial(0x4F, p.osNumber(pkg, 0, 0),
                        0x5A17C0DE00000000ull | uint64_t(p.signature) << 8 | pkg);

    // Bus numbers: one register per package, six bytes.
    unsigned busRegister =
        processorGenerationOf(p.signature).busNumbers == BusNumbers::SixIn128 ? 0x128 : 0x300;
    s.defineMsr(busRegister, reg(SimScope::Package, 0, kReadOnly));
    for (unsigned pkg = 0; pkg < p.packages && pkg < p.busNumbers.size(); ++pkg) {
        uint64_t v = 0;
        for (unsigned i = 0; i < 6 && i < p.busNumbers[pkg].size(); ++i)
            v |= uint64_t(p.busNumbers[pkg][i] & 0xFF) << (8 * i);
        s.setMsrInitial(busRegister, p.osNumber(pkg, 0, 0), v | 1ull << 63);
    }
}

void defineRatios(const SimProfile& p, SimServer& s) {
    unsigned top = p.turboSse.empty() ? p.baseRatio : p.turboSse.front();
    s.defineMsr(0x1AD, reg(SimScope::Package, ratioBytes(p.turboSse, p.baseRatio)));
    s.defineMsr(0x1AE, reg(SimScope::Package, ratioBytes(p.turboActiveCores, p.coresPerPackage)));
    s.defineMsr(0x1AF, reg(SimScope::Package, ratioBytes(p.turboAvx2, p.baseRatio)));
    // Turbo disable (bit 38) is one switch per package; fast strings, EIST, monitor/mwait set.
    uint64_t misc =
        1ull | 1ull << 16 | 1ull << 18 | (p.turboAvailable ? 0 : 1ull << SimCpuRegs::kTurboDisableBit);
    s.defineMsr(0x1A0, reg(SimScope::Package, misc,
                           1ull | 1ull << 16 | 1ull << 18 | 1ull << SimCpuRegs::kTurboDisableBit));
    // Performance status: the ratio in use and the core voltage.
    s.defineMsr(0x198, reg(SimScope::Core, uint64_t(top & 0xFF) << 8 | volts(0.85, 32), kReadOnly));
    s.defineMsr(0x199, reg(SimScope::Thread, uint64_t(top & 0xFF) << 8, 0xFFFF));
    s.defineMsr(0x1B0, reg(SimScope::Thread, 6, 0xF));

    // Uncore: the limits are writable; the current ratio follows the maximum limit.
    s.defineMsr(0x620, reg(SimScope::Package,
                           uint64_t(p.uncoreMinRatio & 0x7F) << 8 | (p.uncoreMaxRatio & 0x7F), 0x7F7F));
    SimRegisterDef status =
        reg(SimScope::Package, uint64_t(p.uncoreMaxRatio & 0x7F) | volts(0.9, 16), kReadOnly);
    status.onRead = [](SimServer& server, const SimRegRef& ref, uint64_t* value) {
        *value = (*value & ~0x7Full) | (server.peekMsr(ref.cpu, 0x620) & 0x7F);
        return true;
    };
    s.defineMsr(0x621, status);
}

void definePower(const SimProfile& p, SimServer& s) {
    using namespace SimCpuRegs;
    s.defineMsr(0x606,
                reg(SimScope::Package, kPowerUnitExp | kEnergyUnitExp << 8 | kTimeUnitExp << 16, kReadOnly));
    s.defineMsr(0x60F, reg(SimScope::Package, 0, 1));

    // A server that has been up for a while: some joules already counted.
    double unit = energyUnit(p);
    s.defineMsr(0x611, reg(SimScope::Package, energyCount(p.idlePowerWatts * 3600, unit), kReadOnly));
    s.defineMsr(0x639, reg(SimScope::Package, energyCount(p.idlePowerWatts * 0.6 * 3600, unit), kReadOnly));
    s.defineMsr(0x619, reg(SimScope::Package, energyCount(p.dramTdpWatts * 0.3 * 3600, dramEnergyUnit(p)),
                           kReadOnly));

    uint64_t info =
        watts(p.tdpWatts) | watts(p.tdpWatts * 0.5) << 16 | watts(p.pl2Watts) << 32 | timeWindow(1) << 48;
    s.defineMsr(0x614, reg(SimScope::Package, info, kReadOnly));
    uint64_t dram = watts(p.dramTdpWatts) | watts(p.dramTdpWatts * 0.25) << 16 |
                    watts(p.dramTdpWatts * 1.5) << 32 | timeWindow(0.05) << 48;
    s.defineMsr(0x61C, reg(SimScope::Package, dram, kReadOnly));

    // Package power limits: PL1 and PL2 enabled and clamped. Once bit 63 locks the register
    // it refuses writes until the next reset.
    uint64_t limits = watts(p.pl1Watts) | 1ull << 15 | 1ull << 16 | timeWindow(p.pl1TimeSeconds) << 17 |
                      (watts(p.pl2Watts) | 1ull << 15 | 1ull << 16 | timeWindow(p.pl2TimeSeconds) << 17)
                          << 32;
    SimRegisterDef pl = reg(SimScope::Package, limits, 0x80FFFFFF00FFFFFFull);
    pl.onWrite = [](SimServer& server, const SimRegRef& ref, uint64_t, uint64_t*) {
        return (server.peekMsr(ref.cpu, 0x610) >> 63) == 0;
    };
    s.defineMsr(0x610, pl);

    // Configurable TDP: two lower levels below the nominal one.
    auto level = [&](double tdpShare, unsigned ratioDrop) {
        unsigned ratio = p.baseRatio > ratioDrop ? p.baseRatio - ratioDrop : p.baseRatio;
        double tdp = p.tdpWatts * tdpShare;
        return watts(tdp) | uint64_t(ratio & 0xFF) << 16 | watts(tdp * 1.2) << 32 | watts(tdp * 0.5) << 47;
    };
    s.defineMsr(0x648, reg(SimScope::Package, p.baseRatio & 0xFF, kReadOnly));
    s.defineMsr(0x649, reg(SimScope::Package, level(0.85, 2), kReadOnly));
    s.defineMsr(0x64A, reg(SimScope::Package, level(0.7, 4), kReadOnly));
    s.defineMsr(0x64B, reg(SimScope::Package, 0, 0x80000003u));
}

void defineThermal(const SimProfile& p, SimServer& s) {
    using namespace SimCpuRegs;
    unsigned dts = p.tjMax > p.idleTemperature ? unsigned(p.tjMax - p.idleTemperature) : 0;
    // Target: TCC activation temperature, offset (writable) and the fan control temperature.
    uint64_t target = uint64_t(p.tjMax & 0xFF) << 16 | uint64_t(p.tccOffset & 0x3F) << 24 | 10u << 8;
    s.defineMsr(0x1A2, reg(SimScope::Package, target, 0x3F000000));
    s.defineMsr(0x1A1, reg(SimScope::Package, uint64_t(dts) << 8, kReadOnly));

    // Status words: readout valid (bit 31), DTS in 22:16; the power-limit log is set as after boot.
    SimRegisterDef pkg =
        reg(SimScope::Package, 1ull << 31 | uint64_t(dts & 0x7F) << 16 | 1ull << 11, kReadOnly);
    pkg.clearOnZero = kPkgThermLogBits;
    s.defineMsr(0x1B1, pkg);
    SimRegisterDef core = reg(SimScope::Core, 1ull << 31 | uint64_t(dts & 0x7F) << 16, kReadOnly);
    core.clearOnZero = kCoreThermLogBits;
    s.defineMsr(0x19C, core);
}

void defineCounters(const SimProfile&, SimServer& s) {
    // The time-stamp counter follows the server's time base, as the samplers' clock does, so
    // rates from it and from the clock agree.
    SimRegisterDef tsc = reg(SimScope::Thread, 0);
    tsc.onRead = [](SimServer&, const SimRegRef&, uint64_t* value) {
        *value = SimClock::now().tsc;
        return true;
    };
    s.defineMsr(0x10, tsc);
    for (unsigned msr : {0xE7u, 0xE8u, 0x309u, 0x30Au, 0x30Bu, 0x30Cu})
        s.defineMsr(msr, reg(SimScope::Thread, 0));
    for (unsigned msr : {0x660u, 0x3FCu, 0x3FDu, 0x3FEu}) s.defineMsr(msr, reg(SimScope::Core, 0, kReadOnly));
    for (unsigned msr : {0x60Du, 0x3F8u, 0x3F9u, 0x3FAu, 0x630u, 0x631u, 0x632u})
        s.defineMsr(msr, reg(SimScope::Package, 0, kReadOnly));
}

void populateProcessorRegisters(const SimProfile& p, SimServer& s) {
    defineIdentification(p, s);
    defineRatios(p, s);
    definePower(p, s);
    defineThermal(p, s);
    defineCounters(p, s);
}

SimPopulator processorRegisters("cpu_regs", populateProcessorRegisters);

}  // namespace

double SimCpuRegs::energyUnit(const SimProfile&) { return std::ldexp(1.0, kEnergyUnitExp); }

double SimCpuRegs::dramEnergyUnit(const SimProfile& p) {
    return processorGenerationOf(p.signature).fixedDramUnit ? std::ldexp(1.0, 16) : energyUnit(p);
}

uint64_t SimCpuRegs::energyCount(double joules, double unit) {
    return uint64_t(std::fmod(joules * unit, 4294967296.0));
}
