// The simulated chipset side: per package the MMCFG base and target rule registers and the
// capability registers in the uncore configuration space, and the platform controller hub
// with its identity and its thermal window (temperature, trip points, write-1-to-clear alerts).
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "chipset.h"
#include "cpu_generations.h"
#include "sim/sim_chipset.h"
#include "sim/sim_populator.h"
#include "sim/sim_profile.h"
#include "sim/sim_server.h"

namespace {

// The profile's processor signature picks the layout that supplies the base device and offset,
// whether the window splits, and the capability bus index and offsets.
const ChipsetLayout& layoutOf(const SimProfile& p) { return chipsetLayoutOf(p.signature); }

// Bus number i is byte i of the bus-number register; older generations report one uncore bus.
bool byteBusNumbers(const SimProfile& p) {
    return processorGenerationOf(p.signature).busNumbers != BusNumbers::OneIn300;
}

constexpr unsigned kRuleDevice = 29, kRuleFunction = 1, kRuleOffset = 0xC0, kTargetListOffset = 0xEC;
constexpr unsigned kCapidDevice = 30, kCapidFunction = 3;
constexpr unsigned kThermalDevice = 20, kThermalFunction = 2;
constexpr unsigned kHubDevice = 31, kHubFunction = 0;
constexpr uint32_t kHubVendor = 0x7A11;
constexpr uint32_t kHubRevision = 0x09;

// Half-degree steps offset by 50 °C, clamped to nine bits. For example, 105 °C gives (105+50)*2 =
// 310, -40 °C gives 20, and -60 °C computes -20, which clamps to 0.
unsigned rawOf(double celsius) {
    long raw = std::lround((celsius + 50.0) * 2.0);
    return raw < 0 ? 0 : raw > 511 ? 511 : unsigned(raw);
}

// The thermal window's registers: initial values by offset, kept in the state file once touched.
class HubThermal {
public:
    // Status bit 0 is set when the profile's temperature is at or above the high alert, and bit 1
    // when it is at or below the low alert; 30 °C sets neither.
    HubThermal(uint64_t base, const SimProfile& p) : base(base) {
        uint32_t alerts =
            (p.chipsetTemperature >= kAlertHighC ? 1u : 0u) | (p.chipsetTemperature <= kAlertLowC ? 2u : 0u);
        setInitial(SimChipset::kTemperature, rawOf(p.chipsetTemperature));
        setInitial(SimChipset::kSensorEnable, 1);
        setInitial(SimChipset::kCatastrophicTrip, rawOf(kTripC));
        setInitial(SimChipset::kAlertHigh, rawOf(kAlertHighC));
        setInitial(SimChipset::kAlertLow, rawOf(kAlertLowC));
        setInitial(SimChipset::kHotLevel, rawOf(kHotC));
        setInitial(SimChipset::kAlertStatus, alerts);
    }

    // Fetches the aligned eight-byte word holding the address and shifts out the requested bytes.
    bool read(SimServer& s, uint64_t address, unsigned size, uint64_t* value) const {
        uint64_t q = 0;
        if (!fetch(s, address & ~7ull, &q)) return false;
        *value = lanes(q, address, size);
        return true;
    }

    // Read-modify-write of the aligned word, byte by byte. Temperature bytes keep their value, the
    // status byte's low two bits clear where a 1 is written, the three bytes after it keep their
    // value, and every other byte takes the written one.
    bool write(SimServer& s, uint64_t address, unsigned size, uint64_t value) const {
        uint64_t qword = address & ~7ull, q = 0;
        if (!fetch(s, qword, &q)) return false;
        for (unsigned i = 0; i < size; ++i) {
            uint64_t offset = address + i - base;
            unsigned shift = unsigned((address + i - qword) * 8);
            uint64_t old = (q >> shift) & 0xFF, in = (value >> (8 * i)) & 0xFF, next = in;
            if (offset >= SimChipset::kTemperature && offset < SimChipset::kTemperature + 4)
                next = old;  // the sensor's reading cannot be written
            else if (offset == SimChipset::kAlertStatus)
                next = old & ~(in & 3);  // alert bits clear when written with 1
            else if (offset > SimChipset::kAlertStatus && offset < SimChipset::kAlertStatus + 4)
                next = old;
            q = (q & ~(0xFFull << shift)) | next << shift;
        }
        // Stored in the state file's Memory space, so later fetches return this word instead of
        // the initial one.
        return s.state().store(uint32_t(SimSpace::Memory), 0, qword, q);
    }

private:
    // Trip points in degrees C.
    static constexpr double kTripC = 120, kAlertHighC = 105, kAlertLowC = -40, kHotC = 110;

    // Values are ORed into their word, so registers sharing a word combine; each offset is meant
    // to be set once. An offset 4 bytes into a word lands at shift 32.
    void setInitial(unsigned offset, uint32_t value) {
        uint64_t qword = (base + offset) & ~7ull;
        unsigned shift = unsigned((base + offset - qword) * 8);
        initial[qword] |= uint64_t(value) << shift;
    }
    bool fetch(SimServer& s, uint64_t qword, uint64_t* q) const {
        auto it = initial.find(qword);
        // The initial value, or 0 for a word that holds no register, is what the state file is
        // given for a word it has not stored.
        return s.state().fetch(uint32_t(SimSpace::Memory), 0, qword, it == initial.end() ? 0 : it->second, q);
    }
    // Sizes of eight or more return every shifted bit. For example, address ending in 4 with size
    // 2 shifts by 32 and masks with 0xFFFF.
    static uint64_t lanes(uint64_t q, uint64_t address, unsigned size) {
        uint64_t v = q >> ((address & 7) * 8);
        return size >= 8 ? v : v & ((1ull << (size * 8)) - 1);
    }

    uint64_t base;
    // Keyed by aligned word address. The class holds only initial values; touched values live in
    // the server's state, so the copies captured below all see the same registers.
    std::map<uint64_t, uint64_t> initial;
};

// --- Where the registers live

// A platform without a hub has neither function.
bool hasHub(const SimProfile& p) { return p.chipsetDeviceId != 0; }
// Both hub functions sit on segment 0, bus 0.
const SimPciFunction kHub{0, 0, kHubDevice, kHubFunction};
const SimPciFunction kThermal{0, 0, kThermalDevice, kThermalFunction};

// Uncore registers need both the MMCFG bases and the bus numbers.
bool hasUncore(const SimProfile& p) { return !p.mmcfgBase.empty() && !p.busNumbers.empty(); }

// Package pkg's uncore functions: the MMCFG window's base and rule registers (a copy on each
// segment, so on package 0 and on a package of a segment of its own), its target list and its
// capability registers.
struct UncoreFunctions {
    // Whether this package carries its segment's copy of the base and rule registers.
    bool windowCopy;
    SimPciFunction base, rule, list, capid;
};

// The base register is on bus 0 of the segment, the rule register on package 0's bus at index 1,
// the target list on this package's bus at index 1, and the capability registers on the bus the
// layout names.
UncoreFunctions uncoreFunctionsOf(const SimProfile& p, unsigned pkg) {
    const ChipsetLayout& layout = layoutOf(p);
    const int segment = SimChipset::uncoreSegment(p, pkg);
    // With two bases and a splitting layout, package 1 is on segment 1 and gets its own copy. With
    // one base, every package is on segment 0 and only package 0 gets the copy.
    return {pkg == 0 || segment != 0,
            {segment, 0, layout.baseDevice, 0},
            {segment, SimChipset::uncoreBus(p, 0, 1), kRuleDevice, kRuleFunction},
            {segment, SimChipset::uncoreBus(p, pkg, 1), kRuleDevice, kRuleFunction},
            {segment, SimChipset::uncoreBus(p, pkg, layout.capidBusIndex), kCapidDevice, kCapidFunction}};
}

// Lists exactly the functions that populateUncore and populateHub define, under the same
// conditions; the two must change together.
void tellChipsetFunctions(const SimProfile& p, std::vector<SimPciFunction>* functions) {
    for (unsigned pkg = 0; hasUncore(p) && pkg < p.packages; ++pkg) {
        const UncoreFunctions f = uncoreFunctionsOf(p, pkg);
        if (f.windowCopy) functions->insert(functions->end(), {f.base, f.rule});
        functions->insert(functions->end(), {f.list, f.capid});
    }
    if (hasHub(p)) functions->insert(functions->end(), {kHub, kThermal});
}

// --- Their registers

void populateHub(const SimProfile& p, SimServer& s) {
    if (!hasHub(p)) return;
    // Offset 0 holds the device id above the 16-bit vendor field.
    s.definePci(kHub, 0x00, SimRegisterDef::packageReadOnly(p.chipsetDeviceId << 16 | kHubVendor));
    s.definePci(kHub, 0x08, SimRegisterDef::packageReadOnly(0x06010000u | kHubRevision));

    SimRegisterDef command = SimRegisterDef::packageReadOnly(0x2);  // memory space enabled
    // Software may change bits 1 and 2 only.
    command.writeMask = 0x6;
    s.definePci(kThermal, 0x04, command);
    const uint64_t tbar = SimChipset::kThermalBase;
    SimRegisterDef low = SimRegisterDef::packageReadOnly(uint32_t(tbar) | 0x4);  // 64-bit memory BAR
    // Only the address bits above the 4 KiB window size are writable; the low type bits stay
    // fixed.
    low.writeMask = 0xFFFFF000u;
    s.definePci(kThermal, 0x10, low);
    SimRegisterDef high = SimRegisterDef::packageReadOnly(uint32_t(tbar >> 32));
    high.writeMask = 0xFFFFFFFFu;
    s.definePci(kThermal, 0x14, high);

    HubThermal thermal(tbar, p);
    SimWindowDef window;
    window.size = 0x1000;
    // Each lambda holds its own copy of thermal; since register state is kept in the server, the
    // copies do not drift apart.
    window.onRead = [thermal](SimServer& srv, uint64_t a, unsigned n, uint64_t* v) {
        return thermal.read(srv, a, n, v);
    };
    window.onWrite = [thermal](SimServer& srv, uint64_t a, unsigned n, uint64_t v) {
        return thermal.write(srv, a, n, v);
    };
    s.defineWindow(tbar, window);
}

void populateUncore(const SimProfile& p, SimServer& s) {
    if (!hasUncore(p)) return;
    const ChipsetLayout& layout = layoutOf(p);
    // A window per package needs more than one base and a layout that splits.
    const bool windowPerPackage = p.mmcfgBase.size() > 1 && layout.splitsWindow;
    for (unsigned pkg = 0; pkg < p.packages; ++pkg) {
        const UncoreFunctions f = uncoreFunctionsOf(p, pkg);
        if (f.windowCopy) {
            // Only the low 32 bits of the first base are exposed.
            s.definePci(f.base, layout.baseOffset, SimRegisterDef::packageReadOnly(uint32_t(p.mmcfgBase[0])));
            // Eight targets (length field 0) give each package its own window; length 4 means one target.
            s.definePci(f.rule, kRuleOffset, SimRegisterDef::packageReadOnly(windowPerPackage ? 0x1 : 0x9));
        }
        unsigned target = 0;
        if (windowPerPackage && pkg < p.mmcfgBase.size() && p.mmcfgBase[pkg] > p.mmcfgBase[0])
            target = unsigned((p.mmcfgBase[pkg] - p.mmcfgBase[0]) >> 28) & 7;
        s.definePci(f.list, kTargetListOffset,
                    SimRegisterDef::packageReadOnly(windowPerPackage ? 0x8u << (4 * target) : 0u));
        // Of ten capability slots, a layout offset of 0 means the register is absent, and a value
        // the profile lacks reads 0.
        for (unsigned n = 0; n < 10; ++n) {
            const unsigned offset = layout.capidOffset(int(n));
            if (offset == 0) continue;
            uint32_t value = n < p.capid.size() ? p.capid[n] : 0;
            s.definePci(f.capid, offset, SimRegisterDef::packageReadOnly(value));
        }
    }
}

void populateChipset(const SimProfile& p, SimServer& s) {
    populateUncore(p, s);
    populateHub(p, s);
}

SimPopulator chipset("chipset", populateChipset, tellChipsetFunctions);

}  // namespace

int SimChipset::uncoreSegment(const SimProfile& p, unsigned pkg) {
    // Each package gets its own segment only when the window splits; otherwise all are on segment
    // 0.
    return p.mmcfgBase.size() > 1 && layoutOf(p).splitsWindow ? int(pkg) : 0;
}

unsigned SimChipset::uncoreBus(const SimProfile& p, unsigned pkg, unsigned i) {
    // A package or index outside the profile's lists gives bus 0. Generations without byte bus
    // numbers always take entry 1, whatever index is asked for.
    if (pkg >= p.busNumbers.size()) return 0;
    const auto& buses = p.busNumbers[pkg];
    unsigned index = byteBusNumbers(p) ? i : 1;
    return index < buses.size() ? buses[index] : 0;
}
