#include "sim/sim_profile_catalogue.h"

#include <unistd.h>

namespace {

// One row per built-in server. Topology is fixed when cores > 0, else adaptive.
struct CatalogueRow {
    const char* name = "";
    uint32_t signature = 0;
    const char* brand = "";
    unsigned packages = 1;
    unsigned cores = 0;  // 0: adapt to the machine
    unsigned threads = 2;
    unsigned baseRatio = 0;
    unsigned topTurbo = 0;  // single-core SSE turbo ratio; 0: no turbo
    unsigned uncoreMax = 0;
    double tdp = 0;
    unsigned tjMax = 100;
    uint32_t capid0 = 0;
    uint32_t capid2 = 0;
    unsigned controllers = 0, channels = 0, slots = 0;
    unsigned l2KiB = 0, l2Ways = 0, l3KiBPerCore = 0, l3Ways = 0;
    bool persistentDimm = false;
    bool fpga = false;
};

// The memory and cache shape a generation's servers share.
struct Shape {
    unsigned controllers, channelsPerController, slotsPerChannel;
    unsigned l2KiB, l2Ways, l3KiBPerCore, l3Ways;
};

// A row by named fields; what a row leaves out keeps the default above. Every step is
// constexpr, so that the compiler lays the table below out itself: the simulated FPGA cards
// are made from the profile before main (fpga/src/sim/fpga_platform_door.cpp), and a table
// built by this file's start-up code would be read there before it is built whenever the
// linker puts another file's start-up first.
class Row {
    // Defined before the constexpr steps that call it: clang takes a member template defined
    // after them as undefined in the table's constant evaluation below.
    template <class T, class V>
    constexpr Row& set(T CatalogueRow::*field, V value) {
        m_row.*field = value;
        return *this;
    }

public:
    constexpr explicit Row(const char* name) { m_row.name = name; }
    constexpr Row& processor(uint32_t signature, const char* brand) {
        m_row.signature = signature;
        m_row.brand = brand;
        return *this;
    }
    constexpr Row& packages(unsigned n) { return set(&CatalogueRow::packages, n); }
    constexpr Row& cores(unsigned n) { return set(&CatalogueRow::cores, n); }
    constexpr Row& baseRatio(unsigned r) { return set(&CatalogueRow::baseRatio, r); }
    constexpr Row& topTurbo(unsigned r) { return set(&CatalogueRow::topTurbo, r); }
    constexpr Row& uncoreMax(unsigned r) { return set(&CatalogueRow::uncoreMax, r); }
    constexpr Row& tdp(double watts) { return set(&CatalogueRow::tdp, watts); }
    constexpr Row& tjMax(unsigned degrees) { return set(&CatalogueRow::tjMax, degrees); }
    constexpr Row& capid0(uint32_t v) { return set(&CatalogueRow::capid0, v); }
    constexpr Row& capid2(uint32_t v) { return set(&CatalogueRow::capid2, v); }
    constexpr Row& shape(const Shape& s) {
        m_row.controllers = s.controllers;
        m_row.channels = s.channelsPerController;
        m_row.slots = s.slotsPerChannel;
        m_row.l2KiB = s.l2KiB;
        m_row.l2Ways = s.l2Ways;
        m_row.l3KiBPerCore = s.l3KiBPerCore;
        m_row.l3Ways = s.l3Ways;
        return *this;
    }
    constexpr Row& persistentDimm() { return set(&CatalogueRow::persistentDimm, true); }
    constexpr Row& fpgaCard() { return set(&CatalogueRow::fpga, true); }
    constexpr operator CatalogueRow() const { return m_row; }

private:
    CatalogueRow m_row;
};

// CAPID0: segment in bits 5:3, wayness in bits 1:0.
constexpr uint32_t kServer2S = (7u << 3) | 1u;
constexpr uint32_t kServerD = (7u << 3);
constexpr uint32_t kServerFpga = (3u << 3) | 1u;
constexpr uint32_t kCapid2D = 7u << 23;

// controllers, channels per controller, slots per channel; L2 KiB and ways; L3 KiB per core and ways
constexpr Shape kCvtShape = {2, 3, 2, 1024, 16, 1408, 11};
constexpr Shape kNdlShape = {4, 2, 2, 1280, 20, 1536, 12};
constexpr Shape kQrvShape = {4, 2, 2, 2048, 16, 1920, 15};
constexpr Shape kUnsupportedShape = {2, 4, 3, 256, 8, 2560, 20};

// constexpr: a step of the builder that is not constexpr fails to compile here, rather than
// leaving the table to this file's start-up code.
constexpr CatalogueRow kRows[] = {
    // clang-format off
    Row("default")    .processor(0x50654, "Varno(R) Kestrel(R) Gold 6140 CPU @ 2.30GHz")  .baseRatio(23).topTurbo(37).uncoreMax(24).tdp(140).capid0(kServer2S).shape(kCvtShape),
    Row("cvt")        .processor(0x50654, "Varno(R) Kestrel(R) Gold 6148 CPU @ 2.40GHz")  .baseRatio(24).topTurbo(37).uncoreMax(24).tdp(150).capid0(kServer2S).shape(kCvtShape),
    Row("cvt_d")      .processor(0x50654, "Varno(R) Kestrel(R) D-2146NT CPU @ 2.30GHz")   .baseRatio(23).topTurbo(30).uncoreMax(20).tdp(80) .capid0(kServerD).capid2(kCapid2D).shape(kCvtShape).tjMax(96),
    Row("cvt_fpga")   .processor(0x50654, "Varno(R) Kestrel(R) Gold 6138P CPU @ 2.00GHz") .baseRatio(20).topTurbo(37).uncoreMax(24).tdp(195).capid0(kServerFpga).shape(kCvtShape).fpgaCard(),
    Row("umb")        .processor(0x50657, "Varno(R) Kestrel(R) Gold 6248 CPU @ 2.50GHz")  .baseRatio(25).topTurbo(39).uncoreMax(24).tdp(150).capid0(kServer2S).shape(kCvtShape).persistentDimm(),
    Row("fmt")        .processor(0x5065B, "Varno(R) Kestrel(R) Gold 6348H CPU @ 2.30GHz") .baseRatio(23).topTurbo(42).uncoreMax(24).tdp(165).capid0(kServer2S).shape(kCvtShape),
    Row("ndl")        .processor(0x606A6, "Varno(R) Kestrel(R) Gold 6338 CPU @ 2.00GHz")  .baseRatio(20).topTurbo(32).uncoreMax(22).tdp(205).capid0(kServer2S).shape(kNdlShape).persistentDimm(),
    Row("ndl_d")      .processor(0x606C1, "Varno(R) Kestrel(R) D-2796NT CPU @ 2.00GHz")   .baseRatio(20).topTurbo(31).uncoreMax(20).tdp(118).capid0(kServerD).shape(kNdlShape),
    Row("qrv")        .processor(0x806F8, "Varno(R) Kestrel(R) Platinum 8480+ @ 2.00GHz") .baseRatio(20).topTurbo(38).uncoreMax(25).tdp(350).capid0(kServer2S).shape(kQrvShape).persistentDimm(),
    Row("two_package").processor(0x50654, "Varno(R) Kestrel(R) Gold 6148 CPU @ 2.40GHz")  .baseRatio(24).topTurbo(37).uncoreMax(24).tdp(150).capid0(kServer2S).shape(kCvtShape).packages(2),
    Row("large")      .processor(0x50654, "Varno(R) Kestrel(R) Platinum 8180 CPU @ 2.50GHz").baseRatio(25).topTurbo(38).uncoreMax(24).tdp(205).capid0(kServer2S).shape(kCvtShape).packages(2).cores(28),
    Row("unsupported").processor(0x306F2, "Varno(R) Kestrel(R) CPU E5-2699 v3 @ 2.30GHz") .baseRatio(23).topTurbo(36).uncoreMax(30).tdp(145).shape(kUnsupportedShape).tjMax(95),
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
