/*
 * Simulates the overclocking mailbox at MSR 0x150, one register per package, through a write hook
 * and a read hook that the populator installs. A write with bit 63 set runs the command in bits
 * 39:32, with parameters in bits 47:40 and 55:48 and data in bits 31:0. The written value is
 * replaced by the status in bits 39:32 and the reply in bits 31:0, and a busy counter is armed.
 * Each later read then shows bit 63 until the counter runs out. Settings and voltage words sit in
 * the server's state store under MSR-space keys.
 */
#include "sim/sim_ocmailbox.h"

#include "sim/sim_populator.h"
#include "sim/sim_profile.h"
#include "sim/sim_server.h"

namespace {

constexpr unsigned kMailbox = 0x150;
constexpr uint64_t kBusy = 1ull << 63;
constexpr unsigned kDomains = 5;  // core, graphics, CLM, system agent, I/O
constexpr unsigned kDefaultBusyReads = 1;

// Addresses above the 32-bit MSR range, beside MSR 0x150: never reachable by software.
enum Memory : uint64_t { BUSY_LEFT = 1, BUSY_READS = 2, FORCED_STATUS = 3, VOLTAGE = 0x100 };

// Puts 0x150 above the 32-bit key, so BUSY_LEFT becomes 0x150_00000001, an address no 32-bit MSR
// index can reach.
uint64_t memoryAddress(uint64_t key) { return uint64_t(kMailbox) << 32 | key; }
// Core 0xFFF stands for the package form.
constexpr unsigned kPackageForm = 0xFFF;
// For example, domain 2 and core 5 give 0x100 | 0x2000 | 5 = 0x2105.
uint64_t voltageMemoryKey(unsigned domain, unsigned core) { return VOLTAGE | uint64_t(domain) << 12 | core; }

// The mailbox memory is keyed by the MSR instance of the package's first thread (core 0, thread
// 0), so every thread of a package shares one set of settings.
uint32_t packageInstance(SimServer& s, unsigned pkg) {
    return s.msrInstance(s.profile().osNumber(pkg, 0, 0), SimScope::Package);
}

uint64_t load(SimServer& s, uint32_t instance, uint64_t key, uint64_t absent) {
    // v starts as `absent`, which is the result whenever lookup leaves it unwritten.
    uint64_t v = absent;
    s.state().lookup(uint32_t(SimSpace::Msr), instance, memoryAddress(key), &v);
    return v;
}

void save(SimServer& s, uint32_t instance, uint64_t key, uint64_t value) {
    s.state().store(uint32_t(SimSpace::Msr), instance, memoryAddress(key), value);
}

unsigned topRatio(const std::vector<unsigned>& table, unsigned base) {
    // An empty turbo table means the profile has no turbo, so the base ratio is the top.
    return table.empty() ? base : table.front();
}

// Voltage word as stored for (domain, core), or for the package form when the core has none.
uint64_t storedVoltage(SimServer& s, uint32_t instance, unsigned domain, unsigned core) {
    // An all-ones sentinel tells "this core has no word" apart from a stored zero; only the
    // package-form fallback defaults to 0.
    const uint64_t none = ~0ull;
    uint64_t v = load(s, instance, voltageMemoryKey(domain, core), none);
    if (v == none) v = load(s, instance, voltageMemoryKey(domain, kPackageForm), 0);
    return v;
}

struct Reply {
    unsigned status;
    uint32_t data;
};

Reply perCoreRatios(const SimProfile& p, unsigned group, unsigned param2) {
    // Bits 4:1 of param2 pick the instruction set and bit 0 picks the level. Group 1 on a 6-core
    // package fills bytes 0 and 1 with cores 4 and 5 and leaves bytes 2 and 3 zero.
    unsigned set = (param2 >> 1) & 0xF;
    if (set > 2) return {SimOcMailbox::INVALID_PARAMETER, 0};
    uint32_t data = 0;
    for (unsigned k = 0; k < 4; ++k) {
        unsigned core = group * 4 + k;
        if (core < p.coresPerPackage)
            data |= (SimOcMailbox::perCoreRatio(p, core, set, param2 & 1) & 0xFF) << (8 * k);
    }
    return {SimOcMailbox::OK, data};
}

Reply runCommand(SimServer& s, const SimRegRef& ref, uint64_t written) {
    const SimProfile& p = s.profile();
    unsigned command = (written >> 32) & 0xFF;
    unsigned param1 = (written >> 40) & 0xFF;
    unsigned param2 = (written >> 48) & 0xFF;
    uint32_t data = uint32_t(written);
    unsigned pkg = 0, core = 0, thread = 0;
    p.locate(ref.cpu, &pkg, &core, &thread);
    uint32_t instance = packageInstance(s, pkg);
    // The package's first thread speaks for the package.
    unsigned target = core == 0 && thread == 0 ? kPackageForm : core;

    // A forced status answers before any decoding, so even unknown commands or bad domains get it.
    unsigned forced = unsigned(load(s, instance, FORCED_STATUS, 0));
    if (forced) return {forced, 0};
    bool domainCommand = command == 0x01 || command == 0x07 || command == 0x10 || command == 0x11;
    if (domainCommand && param1 >= kDomains) return {SimOcMailbox::INVALID_PARAMETER, 0};

    switch (command) {
    case 0x01:  // capabilities: maximum ratio, ratio and voltage overclocking and offsets supported
        // With a top turbo ratio of 37 this answers 41 | 0xF00 = 0xF29.
        return {SimOcMailbox::OK, (topRatio(p.turboSse, p.baseRatio) + 4) | 0xFu << 8};
    case 0x02: return perCoreRatios(p, param1, param2);
    case 0x07: {  // fused P0 ratio and voltage
        // Domain 2 answers the uncore maximum ratio, and every other domain answers the top core
        // turbo ratio.
        unsigned ratio = param1 == 2 ? p.uncoreMaxRatio : topRatio(p.turboSse, p.baseRatio);
        return {SimOcMailbox::OK, (ratio & 0xFF) | 1126u << 8};  // 1.1 V in 1/1024 V
    }
    case 0x10: return {SimOcMailbox::OK, uint32_t(storedVoltage(s, instance, param1, core))};
    case 0x11:
        // The fault check gets the 11-bit offset from bits 31:21. A refused write stores nothing.
        if (s.faults().voltageRefused(pkg, core, param1, data >> 21 & 0x7FF))
            return {SimOcMailbox::VOLTAGE_REFUSED, 0};
        // Bit 20 is cleared before the word is stored, so command 0x10 never reads it back.
        save(s, instance, voltageMemoryKey(param1, target), data & ~(1u << 20));
        return {SimOcMailbox::OK, 0};
    case 0x14:  // overclocking configuration: voltage offsets per core (bit 3)
        return {SimOcMailbox::OK, p.perCoreVoltage ? 1u << 3 : 0};
    default: return {SimOcMailbox::INVALID_COMMAND, 0};
    }
}

bool onWrite(SimServer& s, const SimRegRef& ref, uint64_t written, uint64_t* value) {
    // A write without the run bit leaves *value untouched and runs nothing.
    if (!(written & kBusy)) return true;
    Reply r = runCommand(s, ref, written);
    uint32_t instance = s.msrInstance(ref.cpu, SimScope::Package);
    // This arms the busy countdown from the package's BUSY_READS setting, or 1 when that was never
    // set.
    save(s, instance, BUSY_LEFT, load(s, instance, BUSY_READS, kDefaultBusyReads));
    *value = uint64_t(r.status & 0xFF) << 32 | r.data;
    return true;
}

bool onRead(SimServer& s, const SimRegRef& ref, uint64_t* value) {
    uint32_t instance = s.msrInstance(ref.cpu, SimScope::Package);
    uint64_t left = load(s, instance, BUSY_LEFT, 0);
    // The "mailbox-busy" fault shows busy without consuming the counter. Otherwise each busy read
    // costs one count, so with BUSY_READS 2 the first two reads are busy and the third is not.
    if (s.faults().has("mailbox-busy")) {
        *value |= kBusy;
    } else if (left > 0) {
        save(s, instance, BUSY_LEFT, left - 1);
        *value |= kBusy;
    }
    return true;
}

void populateMailbox(const SimProfile&, SimServer& s) {
    SimRegisterDef def;
    def.scope = SimScope::Package;
    def.onWrite = onWrite;
    def.onRead = onRead;
    s.defineMsr(kMailbox, def);
}

// A static object registers the piece at start-up under the name "cpu_ocmailbox".
SimPopulator mailbox("cpu_ocmailbox", populateMailbox);

}  // namespace

void SimOcMailbox::setBusyReads(SimServer& server, unsigned pkg, unsigned reads) {
    save(server, packageInstance(server, pkg), BUSY_READS, reads);
}

void SimOcMailbox::setForcedStatus(SimServer& server, unsigned pkg, unsigned status) {
    save(server, packageInstance(server, pkg), FORCED_STATUS, status);
}

uint32_t SimOcMailbox::voltageWord(SimServer& server, unsigned pkg, unsigned core, unsigned domain) {
    return uint32_t(storedVoltage(server, packageInstance(server, pkg), domain, core));
}

unsigned SimOcMailbox::voltageOffset(SimServer& server, unsigned pkg, unsigned core, unsigned domain) {
    return (voltageWord(server, pkg, core, domain) >> 21) & 0x7FF;
}

unsigned SimOcMailbox::perCoreRatio(const SimProfile& p, unsigned core, unsigned set, unsigned level) {
    const std::vector<unsigned>* tables[] = {&p.turboSse, &p.turboAvx2, &p.turboAvx512};
    // A set outside 0-2 falls back to the base ratio.
    unsigned top = set < 3 ? topRatio(*tables[set], p.baseRatio) : p.baseRatio;
    // Every third core is a favoured one with the full fused ratio; the resolved ratio
    // (level 1) is one bin lower than the fused one.
    unsigned fused = core % 3 == 0 ? top : top - 1;
    // With a top ratio of 37, core 0 gets 37 fused and 36 resolved, and core 1 gets 36 and 35.
    return level == 0 ? fused : fused - 1;
}
