/*
 * Turns fault words into string keys held in a locked multimap, and answers the simulator's access
 * checks by building the same keys again. parse splits the text on commas and white space and
 * reads each number against its range in the FaultNumber table. It then adds the word's key and
 * records in named_ any processor, core or PCI function the word names, so the server can be
 * checked against them later. Register and configuration keys carry a pass count that fails()
 * lowers on each matching access until it reaches zero. Device, voltage and behaviour keys only
 * need to be present. The same builders (msrKey, pciKey, voltageFaultKey, dimmCommand) serve both
 * adding and asking, so a word and a query with the same numbers meet on one key.
 */
#include "sim/sim_faults.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "sim/sim_number.h"

namespace {

// A negative cpu gives the key of a word for every processor ("msr-read:1a2"); otherwise the
// decimal processor follows '@' ("msr-write:199@3"). The address is always written in lowercase
// hex without a prefix.
std::string msrKey(const char* kind, unsigned msr, int cpu) {
    char buf[64];
    if (cpu < 0)
        snprintf(buf, sizeof buf, "%s:%x", kind, msr);
    else
        snprintf(buf, sizeof buf, "%s:%x@%d", kind, msr, cpu);
    return buf;
}

// Example: "pci-read", 0, 0x1e, 3, 0 gives "pci-read:0:1e:3.0", with the segment in decimal and
// the rest in hex, the same layout a word is written in.
std::string pciKey(const char* kind, int segment, unsigned bus, unsigned device, unsigned function) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s:%d:%x:%x.%x", kind, segment, bus, device, function);
    return buf;
}

// What a number of a word names: the digits it is written in and the largest value that
// names something. Every number is read whole (no sign, no junk) and never wraps.
struct FaultNumber {
    SimDigits digits;
    uint64_t max;
};
// Capping processor numbers at INT_MAX keeps int(cpu) in msrKey non-negative, so a named processor
// can never produce the -1 that means every processor.
constexpr uint64_t kIntMax = uint64_t(std::numeric_limits<int>::max());
constexpr uint64_t kUnsignedMax = std::numeric_limits<unsigned>::max();
// clang-format off
constexpr FaultNumber kMsrAddress{SimDigits::Hex,        0xFFFFFFFF};    // 32-bit
constexpr FaultNumber kProcessor{SimDigits::Decimal,     kIntMax};       // as the keys hold it (-1: every one)
constexpr FaultNumber kPciSegment{SimDigits::Decimal,    0xFFFF};        // a segment group
constexpr FaultNumber kPciBus{SimDigits::Hex,            0xFF};
constexpr FaultNumber kPciDevice{SimDigits::Hex,         0x1F};
constexpr FaultNumber kPciFunction{SimDigits::Hex,       7};
// The full 64-bit range: any count that reads whole is accepted.
constexpr FaultNumber kPassCount{SimDigits::Decimal,     UINT64_MAX};
constexpr FaultNumber kCommandByte{SimDigits::Decimal,   0xFF};          // a DIMM command's opcode or sub-opcode
constexpr FaultNumber kVoltageDomain{SimDigits::Decimal, 0xFF};          // the mailbox command's parameter byte
constexpr FaultNumber kPackageOrCore{SimDigits::Decimal, kUnsignedMax};
constexpr FaultNumber kVoltageOffset{SimDigits::Decimal, 0x7FF};         // the offset's 11-bit field
// clang-format on

template <class T>
bool faultNumber(const std::string& s, FaultNumber kind, T* out) {
    // On failure *out is left untouched. The cast keeps the value because each caller pairs a kind
    // whose max fits its T, for example kProcessor (INT_MAX) into unsigned and kVoltageOffset
    // (0x7FF) into int.
    uint64_t value = 0;
    if (!simReadNumber(s, kind.digits, kind.max, &value)) return false;
    *out = T(value);
    return true;
}

// Splits a register or configuration word's argument from its optional "/N".
bool splitPasses(std::string* arg, uint64_t* passes) {
    // Without a '/', passes stays 0 and the word fails from its first access. Example: "0x199@3/2"
    // leaves arg "0x199@3" and passes 2.
    const size_t slash = arg->find('/');
    *passes = 0;
    if (slash == std::string::npos) return true;
    // The argument is cut at the slash even when the count is bad; the false result makes the
    // caller refuse the whole word.
    const bool ok = faultNumber(arg->substr(slash + 1), kPassCount, passes);
    arg->erase(slash);
    return ok;
}

// "seg:bus:dev.fn", seg decimal, the rest hex.
bool pciAddress(const std::string& s, int* seg, unsigned* bus, unsigned* dev, unsigned* fn) {
    // Each search starts just after the previous separator. If c1 is npos, c1 + 1 wraps to 0, but
    // the npos check below still refuses the word. The function part runs to the end of s, so any
    // "/N" must already be removed.
    size_t c1 = s.find(':'), c2 = s.find(':', c1 + 1), dot = s.find('.', c2 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || dot == std::string::npos) return false;
    return faultNumber(s.substr(0, c1), kPciSegment, seg) &&
           faultNumber(s.substr(c1 + 1, c2 - c1 - 1), kPciBus, bus) &&
           faultNumber(s.substr(c2 + 1, dot - c2 - 1), kPciDevice, dev) &&
           faultNumber(s.substr(dot + 1), kPciFunction, fn);
}

// The devices a fault may remove, and the behaviours the register semantics ask for.
const char* const kDevices[] = {"mem", "zorsys"};
// These words are matched whole, with no ':' argument.
const char* const kBehaviours[] = {"mailbox-busy", "access-init", "rt-priority"};

bool oneOf(const std::string& word, const char* const* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (word == list[i]) return true;
    return false;
}

// "opcode.subopcode" of a persistent-memory DIMM command, both decimal bytes, as the DIMMs
// ask for it ("nvdimm-ioctl:8.0"): a word written otherwise ("08.0") still names it.
bool dimmCommandKey(const std::string& kind, const std::string& s, std::string* key) {
    // The key is rebuilt from the parsed values through dimmCommand, the same builder a query
    // uses, so "08.0" and "8.0" give one key.
    size_t dot = s.find('.');
    unsigned opcode = 0, subOpcode = 0;
    if (dot == std::string::npos || !faultNumber(s.substr(0, dot), kCommandByte, &opcode) ||
        !faultNumber(s.substr(dot + 1), kCommandByte, &subOpcode))
        return false;
    *key = SimFaults::dimmCommand(kind, opcode, subOpcode);
    return true;
}

std::string voltageFaultKey(unsigned pkg, unsigned core, unsigned domain, int offset) {
    std::string key =
        "oc-voltage:" + std::to_string(domain) + "@" + std::to_string(pkg) + "." + std::to_string(core);
    return offset < 0 ? key : key + "=" + std::to_string(offset);
}

// "domain@package.core" with an optional "=offset", all decimal.
bool voltageFault(const std::string& s, unsigned* pkg, unsigned* core, unsigned* domain, int* offset) {
    // The dot is searched from '@' and the '=' from the dot. With no '=', eq is npos and the core
    // runs to the end. With no '@', the search for '.' from npos also finds nothing, so the check
    // below refuses the word.
    size_t at = s.find('@'), dot = s.find('.', at), eq = s.find('=', dot);
    if (at == std::string::npos || dot == std::string::npos ||
        !faultNumber(s.substr(0, at), kVoltageDomain, domain) ||
        !faultNumber(s.substr(at + 1, dot - at - 1), kPackageOrCore, pkg) ||
        !faultNumber(s.substr(dot + 1, eq - dot - 1), kPackageOrCore, core))
        return false;
    // -1 marks every offset. Because kVoltageOffset caps a parsed offset at 0x7FF, a parsed offset
    // is never negative and cannot be taken for that mark.
    if (eq == std::string::npos) return (*offset = -1), true;
    return faultNumber(s.substr(eq + 1), kVoltageOffset, offset);
}

}  // namespace

std::string SimFaults::badFault(const std::string& word) { return "bad fault '" + word + "'"; }

std::string SimFaults::dimmCommand(const std::string& kind, unsigned opcode, unsigned subOpcode) {
    return kind + ":" + std::to_string(opcode) + "." + std::to_string(subOpcode);
}

// A word added twice keeps two entries, each with its own pass count; fails() spends from both.
void SimFaults::add(const std::string& key, uint64_t passes) {
    std::lock_guard<std::mutex> g(lock);
    keys.emplace(key, passes);
}

bool SimFaults::contains(const std::string& key) const {
    std::lock_guard<std::mutex> g(lock);
    return keys.count(key) != 0;
}

// Example with "msr-read:10/2": accesses 1 and 2 return false (passes go 2, then 1, then 0), and
// access 3 and every later one return true.
bool SimFaults::fails(const std::string& key) {
    std::lock_guard<std::mutex> g(lock);
    bool failing = false;
    // Every entry of the key is visited, so each counted word spends a pass on this access even
    // after another entry has already decided it fails.
    for (auto range = keys.equal_range(key); range.first != range.second; ++range.first) {
        uint64_t& passes = range.first->second;
        if (passes > 0)
            --passes;
        else
            failing = true;
    }
    return failing;
}

void SimFaults::clear() {
    std::lock_guard<std::mutex> g(lock);
    keys.clear();
    // The named hardware goes too, so a later fit check sees only words parsed after this call.
    named_.clear();
}

void SimFaults::name(const Named& what) {
    std::lock_guard<std::mutex> g(lock);
    named_.push_back(what);
}

std::vector<SimFaults::Named> SimFaults::named() const {
    std::lock_guard<std::mutex> g(lock);
    return named_;
}

void SimFaults::failMsrRead(unsigned msr, int cpu, uint64_t passes) {
    add(msrKey("msr-read", msr, cpu), passes);
}
void SimFaults::failMsrWrite(unsigned msr, int cpu, uint64_t passes) {
    add(msrKey("msr-write", msr, cpu), passes);
}
// There is no pass count: a missing device is presence-only and is checked through contains().
void SimFaults::removeMsrDevice(unsigned cpu) { add("msr-device:" + std::to_string(cpu)); }
void SimFaults::failPciRead(int s, unsigned b, unsigned d, unsigned f, uint64_t passes) {
    add(pciKey("pci-read", s, b, d, f), passes);
}
void SimFaults::failPciWrite(int s, unsigned b, unsigned d, unsigned f, uint64_t passes) {
    add(pciKey("pci-write", s, b, d, f), passes);
}
void SimFaults::removePciDevice(int s, unsigned b, unsigned d, unsigned f) {
    add(pciKey("pci-device", s, b, d, f));
}
void SimFaults::removeDevice(const std::string& name) { add("device:" + name); }
void SimFaults::refuseVoltage(unsigned pkg, unsigned core, unsigned domain, int offset) {
    add(voltageFaultKey(pkg, core, domain, offset));
}
void SimFaults::set(const std::string& behaviour) { add(behaviour); }

// Both words are asked, so each counts the access.
bool SimFaults::msrReadFails(unsigned msr, unsigned cpu) {
    // anyCpu is computed in its own statement first. Inside the ||, a failing per-processor key
    // would short-circuit, and the every-processor word would leave this access out of its count.
    const bool anyCpu = fails(msrKey("msr-read", msr, -1));
    return fails(msrKey("msr-read", msr, int(cpu))) || anyCpu;
}
bool SimFaults::msrWriteFails(unsigned msr, unsigned cpu) {
    const bool anyCpu = fails(msrKey("msr-write", msr, -1));
    return fails(msrKey("msr-write", msr, int(cpu))) || anyCpu;
}
bool SimFaults::msrDeviceMissing(unsigned cpu) const { return contains("msr-device:" + std::to_string(cpu)); }
bool SimFaults::pciReadFails(int s, unsigned b, unsigned d, unsigned f) {
    return fails(pciKey("pci-read", s, b, d, f));
}
bool SimFaults::pciWriteFails(int s, unsigned b, unsigned d, unsigned f) {
    return fails(pciKey("pci-write", s, b, d, f));
}
bool SimFaults::pciDeviceMissing(int s, unsigned b, unsigned d, unsigned f) const {
    return contains(pciKey("pci-device", s, b, d, f));
}
bool SimFaults::deviceMissing(const std::string& name) const { return contains("device:" + name); }
// Either the every-offset key or the exact-offset key refuses the write. Both are checked for
// presence only, so no count is spent.
bool SimFaults::voltageRefused(unsigned pkg, unsigned core, unsigned domain, unsigned offset) const {
    return contains(voltageFaultKey(pkg, core, domain, -1)) ||
           contains(voltageFaultKey(pkg, core, domain, int(offset)));
}
bool SimFaults::has(const std::string& behaviour) const { return contains(behaviour); }

bool SimFaults::parse(const std::string& text, std::string* error) {
    std::string word;
    // i runs one past the end and reads a synthetic ',' there, so the last word goes through the
    // same branch as the others.
    for (size_t i = 0; i <= text.size(); ++i) {
        char c = i < text.size() ? text[i] : ',';
        if (c != ',' && c != ' ' && c != '\t' && c != '\n') {
            word += c;
            continue;
        }
        // Runs of separators produce empty words, which are skipped.
        if (word.empty()) continue;
        size_t colon = word.find(':');
        std::string kind = word.substr(0, colon);
        // A word without ':' has the whole word as kind and an empty arg. Behaviours are matched
        // against the whole word, so "mailbox-busy:x" is refused as unknown.
        std::string arg = colon == std::string::npos ? "" : word.substr(colon + 1);
        bool ok = true;
        uint64_t passes = 0;
        // The processor, core or PCI function the word names, if it names one.
        Named named{Named::Kind::Processor, word};
        bool namesHardware = false;
        if (kind == "msr-read" || kind == "msr-write") {
            ok = splitPasses(&arg, &passes);
            size_t at = arg.find('@');
            unsigned msr = 0, cpu = 0;
            // With no '@', substr(0, npos) is the whole argument and cpu stays 0, but the key is
            // built with -1 for every processor.
            ok = ok && faultNumber(arg.substr(0, at), kMsrAddress, &msr) &&
                 (at == std::string::npos || faultNumber(arg.substr(at + 1), kProcessor, &cpu));
            if (ok) add(msrKey(kind.c_str(), msr, at == std::string::npos ? -1 : int(cpu)), passes);
            named.cpu = cpu;
            // Only a word with '@' names a processor; "msr-read:0x1a2" covers every processor and
            // has nothing to check against the server.
            namesHardware = at != std::string::npos;
        } else if (kind == "msr-device") {
            unsigned cpu = 0;
            ok = faultNumber(arg, kProcessor, &cpu);
            if (ok) removeMsrDevice(cpu);
            named.cpu = cpu;
            namesHardware = true;
        } else if (kind == "pci-read" || kind == "pci-write" || kind == "pci-device") {
            int s = 0;
            unsigned b = 0, d = 0, f = 0;
            // A missing function is missing to every access: it counts none.
            ok = (kind == "pci-device" || splitPasses(&arg, &passes)) && pciAddress(arg, &s, &b, &d, &f);
            if (ok) add(pciKey(kind.c_str(), s, b, d, f), passes);
            // The aggregate fills kind, word, cpu, pkg, core, segment, bus, device and function in
            // that order; the unused cpu, pkg and core are left at 0.
            named = Named{Named::Kind::PciFunction, word, 0, 0, 0, s, b, d, f};
            namesHardware = true;
        } else if (kind == "device") {
            // Only names from kDevices are accepted. These name no processor, core or function, so
            // nothing is recorded for fitting.
            ok = oneOf(arg, kDevices, sizeof kDevices / sizeof *kDevices);
            if (ok) removeDevice(arg);
        } else if (kind == "oc-voltage") {
            unsigned pkg = 0, core = 0, domain = 0;
            int offset = -1;
            ok = voltageFault(arg, &pkg, &core, &domain, &offset);
            if (ok) refuseVoltage(pkg, core, domain, offset);
            // cpu is 0, pkg and core are set, and the PCI fields stay at their defaults.
            named = Named{Named::Kind::Core, word, 0, pkg, core};
            namesHardware = true;
        } else if (kind == "nvdimm-ioctl" || kind == "nvdimm-status") {
            std::string key;
            ok = dimmCommandKey(kind, arg, &key);
            if (ok) add(key);
        } else if (oneOf(word, kBehaviours, sizeof kBehaviours / sizeof *kBehaviours)) {
            add(word);
        } else {
            // A mistyped word must not pass for a fault that was injected.
            *error = "unknown fault '" + word + "'";
            return false;
        }
        // Parsing stops at the first bad word. Words before it have already been added and named
        // and stay in place until clear().
        if (!ok) {
            *error = badFault(word);
            return false;
        }
        // Recorded only after the word is fully accepted, so named() never lists a refused word.
        if (namesHardware) name(named);
        word.clear();
    }
    return true;
}
