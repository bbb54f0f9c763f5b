#include "sim/sim_profile_catalogue.h"

#include <unistd.h>

namespace {

// One row per built-in server. Topology is fixed when cores > 0, else adaptive.
struct CatalogueRow {
    const char* name;
    uint32_t signature;
    const char* brand;
    unsigned packages;
    unsigned cores;  // 0: adapt to the machine
    unsigned threads;
    unsigned baseRatio;
    unsigned topTurbo;  // single-core SSE turbo ratio; 0: no turbo
    unsigned uncoreMax;
    double tdp;
    unsigned tjMax;
    uint32_t capid0;
    uint32_t capid2;
    unsigned controllers, channels, slots;
    unsigned l2KiB, l2Ways, l3KiBPerCore, l3Ways;
    bool persistentDimm;
    bool fpga;
};

// CAPID0: segment in bits 5:3, wayness in bits 1:0.
constexpr uint32_t kServer2S = (7u << 3) | 1u;
constexpr uint32_t kServerD = (7u << 3);
constexpr uint32_t kServerFpga = (3u << 3) | 1u;
constexpr uint32_t kCapid2D = 7u << 23;

const CatalogueRow kRows[] = {
    // clang-format off
    {"default", 0x50654, "Varno(R) Kestrel(R) Gold 6140 CPU @ 2.30GHz", 1, 0, 2, 23, 37, 24, 140, 100, kServer2S, 0, 2, 3, 2, 1024, 16, 1408, 11, false, false},
    {"cvt", 0x50654, "Varno(R) Kestrel(R) Gold 6148 CPU @ 2.40GHz", 1, 0, 2, 24, 37, 24, 150, 100, kServer2S, 0, 2, 3, 2, 1024, 16, 1408, 11, false, false},
    {"cvt_d", 0x50654, "Varno(R) Kestrel(R) D-2146NT CPU @ 2.30GHz", 1, 0, 2, 23, 30, 20, 80, 96, kServerD, kCapid2D, 2, 3, 2, 1024, 16, 1408, 11, false, false},
    {"cvt_fpga", 0x50654, "Varno(R) Kestrel(R) Gold 6138P CPU @ 2.00GHz", 1, 0, 2, 20, 37, 24, 195, 100, kServerFpga, 0, 2, 3, 2, 1024, 16, 1408, 11, false, true},
    {"umb", 0x50657, "Varno(R) Kestrel(R) Gold 6248 CPU @ 2.50GHz", 1, 0, 2, 25, 39, 24, 150, 100, kServer2S, 0, 2, 3, 2, 1024, 16, 1408, 11, true, false},
    {"fmt", 0x5065B, "Varno(R) Kestrel(R) Gold 6348H CPU @ 2.30GHz", 1, 0, 2, 23, 42, 24, 165, 100, kServer2S, 0, 2, 3, 2, 1024, 16, 1408, 11, false, false},
    {"ndl", 0x606A6, "Varno(R) Kestrel(R) Gold 6338 CPU @ 2.00GHz", 1, 0, 2, 20, 32, 22, 205, 100, kServer2S, 0, 4, 2, 2, 1280, 20, 1536, 12, true, false},
    {"ndl_d", 0x606C1, "Varno(R) Kestrel(R) D-2796NT CPU @ 2.00GHz", 1, 0, 2, 20, 31, 20, 118, 100, kServerD, 0, 4, 2, 2, 1280, 20, 1536, 12, false, false},
    {"qrv", 0x806F8, "Varno(R) Kestrel(R) Platinum 8480+ @ 2.00GHz", 1, 0, 2, 20, 38, 25, 350, 100, kServer2S, 0, 4, 2, 2, 2048, 16, 1920, 15, true, false},
    {"two_package", 0x50654, "Varno(R) Kestrel(R) Gold 6148 CPU @ 2.40GHz", 2, 0, 2, 24, 37, 24, 150, 100, kServer2S, 0, 2, 3, 2, 1024, 16, 1408, 11, false, false},
    {"large", 0x50654, "Varno(R) Kestrel(R) Platinum 8180 CPU @ 2.50GHz", 2, 28, 2, 25, 38, 24, 205, 100, kServer2S, 0, 2, 3, 2, 1024, 16, 1408, 11, false, false},
    {"unsupported", 0x306F2, "Varno(R) Kestrel(R) CPU E5-2699 v3 @ 2.30GHz", 1, 0, 2, 23, 36, 30, 145, 95, 0, 0, 2, 4, 3, 256, 8, 2560, 20, false, false},
    // clang-format on
};

std::vector<unsigned> ladder(unsigned top, int drop, unsigned floor, size_t n) {
    std::vector<unsigned> out;
    for (size_t i = 0; i < n; ++i) {
        int r = int(top) - drop - int(i);
        out.push_back(r < int(floor) ? floor : unsigned(r));
    }
    return out;
}

std::vector<unsigned> busNumbersOf(unsigned pkg, unsigned packages) {
    unsigned span = 0x100 / (packages ? packages : 1);
    unsigned first = pkg * span;
    unsigned step = span / 6;
    return {first, first + step, first + 2 * step, first + 3 * step, first + span - 2, first + span - 1};
}

SimProfile build(const CatalogueRow& row, unsigned machineCpus) {
    SimProfile p;
    p.name = row.name;
    p.brand = row.brand;
    p.signature = row.signature;
    p.packages = row.packages;
    p.adaptive = row.cores == 0;
    p.coresPerPackage = row.cores ? row.cores : 1;
    p.threadsPerCore = row.threads;
    p.adaptTo(machineCpus);

    const unsigned cores = p.coresPerPackage;
    const unsigned l3Bytes = row.l3KiBPerCore * 1024 * cores;
    p.caches = {
        {1, 1, 8, 64, 64, false},
        {1, 2, 8, 64, 64, false},
        {2, 3, row.l2Ways, 64, row.l2KiB * 1024 / (row.l2Ways * 64), false},
        {3, 3, row.l3Ways, 64, l3Bytes / (row.l3Ways * 64), true},
    };

    p.baseRatio = row.baseRatio;
    p.efficiencyRatio = 10;
    p.minRatio = 8;
    p.turboAvailable = row.topTurbo != 0;
    p.turboActiveCores = {2, 4, 8, 12, 16, 20, 24, 28};
    if (p.turboAvailable) {
        p.turboSse = ladder(row.topTurbo, 0, row.baseRatio + 1, 8);
        p.turboAvx2 = ladder(row.topTurbo, 2, row.baseRatio - 2, 8);
        p.turboAvx512 = ladder(row.topTurbo, 5, row.baseRatio - 6, 8);
    }
    p.uncoreMinRatio = 12;
    p.uncoreMaxRatio = row.uncoreMax;

    p.tdpWatts = row.tdp;
    p.pl1Watts = row.tdp;
    p.pl2Watts = row.tdp * 1.2;
    p.idlePowerWatts = row.tdp * 0.25;
    p.powerPerBusyCoreWatts = row.tdp * 0.6 / (cores ? cores : 1);
    p.tjMax = row.tjMax;

    p.capid.assign(10, 0);
    p.capid[0] = row.capid0;
    p.capid[2] = row.capid2;
    for (unsigned pkg = 0; pkg < p.packages; ++pkg) p.busNumbers.push_back(busNumbersOf(pkg, p.packages));
    p.mmcfgBase = {0x80000000ull};

    p.memControllers = row.controllers;
    p.channelsPerController = row.channels;
    p.slotsPerChannel = row.slots;
    for (unsigned mc = 0; mc < row.controllers; ++mc)
        for (unsigned ch = 0; ch < row.channels; ++ch) p.dimms.push_back({mc, ch, 0, 16, 34.0 + ch, false});
    if (row.persistentDimm) p.dimms.push_back({0, 0, 1, 128, 40.0, true});

    p.chipsetName = "VPH-620";
    p.chipsetDeviceId = 0xA1C3;
    if (row.fpga) p.fpgaCards.push_back({0, 0x5E, 45.0, 25.0});
    return p;
}

}  // namespace

std::vector<std::string> simProfileNames() {
    std::vector<std::string> names;
    for (const auto& row : kRows) names.push_back(row.name);
    return names;
}

bool simBuiltinProfile(const std::string& name, unsigned machineCpus, SimProfile* out) {
    for (const auto& row : kRows) {
        if (name == row.name) {
            *out = build(row, machineCpus);
            return true;
        }
    }
    return false;
}

// Counted once: the query reads sysfs, and the affinity door asks on every pin and CPUID.
unsigned simMachineCpus() {
    static const unsigned count = [] {
        long n = sysconf(_SC_NPROCESSORS_CONF);
        return n > 0 ? unsigned(n) : 1u;
    }();
    return count;
}
