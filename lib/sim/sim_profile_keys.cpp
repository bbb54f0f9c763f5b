#include "sim/sim_profile_keys.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include "sim/sim_number.h"

namespace {

using Words = std::vector<std::string>;

// The values a number may take: what the quantity can be on a real server, within what the
// simulated registers, and zor reading them, hold. A NaN lies in no range.
struct Range {
    double lo, hi;
    const char* unit = "";
    bool hex = false;  // shown in hexadecimal
    double step = 0;   // a multiple of it (0: any)
    bool holds(double v) const { return v >= lo && v <= hi && (step == 0 || std::fmod(v, step) == 0); }
};

// constexpr, as the tables below: the profile is chosen before main, when the simulated FPGA
// cards are made from it (fpga/src/sim/fpga_platform_door.cpp), and a profile file is read
// then through these keys; a table left to this file's start-up code could be read before it
// is built. The key table itself (fields()) is built on first use.
// clang-format off
constexpr Range kPackages{1, 8};                    // the largest servers of these generations
constexpr Range kCores{1, kSimMaxLogical};          // per package
constexpr Range kThreads{1, 2};                     // zor places its loads on one or two slots a core
constexpr Range kSignature{0, 0x0FFFFFFF, "", true};  // leaf 1 EAX; bits 31:28 are reserved
constexpr Range kRatio{1, 255};                     // a ratio byte; 0 would be no clock at all
constexpr Range kUncoreRatio{1, 127};               // the uncore limits' 7-bit fields
constexpr Range kTurboBucket{1, 255};               // active cores or ratio, one byte each
constexpr Range kTurboBuckets{0, 8};                // the turbo registers hold eight
constexpr Range kPowerLimit{1, 4000, "W"};          // 15 bits of 1/8 W, with room for the levels below TDP
constexpr Range kDramPower{1, 1000, "W"};
constexpr Range kPartPower{0, 1000, "W"};           // zor takes more than 1000 W for a counter glitch
constexpr Range kCardPower{0, 500, "W"};
constexpr Range kTimeWindow{0.001, 1000, "s"};      // the power limits' windows, from one time unit
constexpr Range kTjMax{50, 127, "C"};               // the readout counts down from it in 7 bits
constexpr Range kTccOffset{0, 63, "C"};             // a 6-bit field
constexpr Range kCelsius{0, 200, "C"};              // a part that runs, up to beyond any critical point
constexpr Range kTimeConstant{0, 3600, "s"};        // 0: the temperatures follow the load at once
constexpr Range kWord{0, 0xFFFFFFFF, "", true};
constexpr Range kCapids{0, 10};                     // CAPID0 to CAPID9
constexpr Range kBus{0, 255};
constexpr Range kBusesPerPackage{6, 6};
constexpr Range kBusRows{1, 8};                     // one row per package
constexpr Range kMmcfg{0, 0xF0000000, "", true, 0x10000000};  // a 256 MiB window, its base in a 32-bit register
constexpr Range kSegments{1, 8};
constexpr Range kControllers{1, 8};
constexpr Range kChannels{1, 8};
constexpr Range kSlots{1, 3};                       // the memory registers have three DIMM slots a channel
constexpr Range kController{0, 7};
constexpr Range kChannel{0, 7};
constexpr Range kSlot{0, 2};
constexpr Range kDimmSize{1, 4096, "GiB"};
constexpr Range kDimms{0, 192};                     // 8 controllers x 8 channels x 3 slots
constexpr Range kDeviceId{0, 0xFFFF, "", true};     // 0: no hub
constexpr Range kPackage{0, 7};
constexpr Range kCards{0, 8};                       // the simulated FPGA layer's cards
constexpr Range kCacheLevel{1, 3};
constexpr Range kCacheType{1, 3};                   // data, instruction, unified
constexpr Range kCacheWays{1, 64};
constexpr Range kCacheLine{16, 256, "bytes"};
constexpr Range kCacheSets{1, 1 << 24};
constexpr Range kCacheBytes{1024, 4294967295.0, "bytes"};  // zor works a cache's size out in 32 bits
constexpr Range kCacheLeaves{1, 16};                // zor reads at most 16 leaves
constexpr Range kVendorText{0, 12, "characters"};   // the vendor leaf
constexpr Range kBrandText{0, 47, "characters"};    // the brand leaves, with their terminating NUL
// clang-format on

// One number a key holds: which one ("" for the key's own number or a list's entries), its
// value and its range.
struct Number {
    std::string part;
    double value;
    Range range;
};
using Numbers = std::vector<Number>;

struct Field {
    // Reads a line's words into the profile; false when they are not what the key takes.
    std::function<bool(SimProfile&, const SimProfileLine&)> read;
    // Every number the key holds now.
    std::function<void(const SimProfile&, Numbers*)> numbers;
    // Empties an inherited list before a file's first line of the key (null: not a list).
    std::function<void(SimProfile&)> clear;
};

bool toBool(const std::string& w, bool* out) {
    if (w == "yes" || w == "on" || w == "true" || w == "1") return *out = true, true;
    if (w == "no" || w == "off" || w == "false" || w == "0") return *out = false, true;
    return false;
}

template <class T>
bool readWord(const std::string& w, T* out) {
    if constexpr (std::is_floating_point<T>::value) {
        char* end = nullptr;
        *out = strtod(w.c_str(), &end);
        return !w.empty() && *end == '\0';
    } else {
        uint64_t v = 0;
        if (!simReadNumber(w, SimDigits::DecimalOrHex, std::numeric_limits<T>::max(), &v)) return false;
        *out = T(v);
        return true;
    }
}

template <class T>
bool readWords(const Words& words, std::vector<T>* out) {
    out->assign(words.size(), T());
    for (size_t i = 0; i < words.size(); ++i)
        if (!readWord(words[i], &(*out)[i])) return false;
    return true;
}

template <class T>
Field number(T SimProfile::*member, Range range) {
    return {[member](SimProfile& p, const SimProfileLine& l) {
                return l.words.size() == 1 && readWord(l.words[0], &(p.*member));
            },
            [member, range](const SimProfile& p, Numbers* out) {
                out->push_back({"", double(p.*member), range});
            },
            nullptr};
}

Field flag(bool SimProfile::*member) {
    return {[member](SimProfile& p, const SimProfileLine& l) {
                return l.words.size() == 1 && toBool(l.words[0], &(p.*member));
            },
            [](const SimProfile&, Numbers*) {}, nullptr};
}

// Free text; `length` bounds the characters a register can hold (null: any).
Field text(std::string SimProfile::*member, const Range* length = nullptr) {
    return {[member](SimProfile& p, const SimProfileLine& l) { return (p.*member = l.rest), true; },
            [member, length](const SimProfile& p, Numbers* out) {
                if (length) out->push_back({"length", double((p.*member).size()), *length});
            },
            nullptr};
}

template <class T>
void listNumbers(const std::vector<T>& list, const char* countPart, Range each, Range count, Numbers* out) {
    out->push_back({countPart, double(list.size()), count});
    for (const T& v : list) out->push_back({"", double(v), each});
}

// One line holds the whole list.
template <class T>
Field numberList(std::vector<T> SimProfile::*member, Range each, Range count) {
    return {[member](SimProfile& p, const SimProfileLine& l) { return readWords(l.words, &(p.*member)); },
            [member, each, count](const SimProfile& p, Numbers* out) {
                listNumbers(p.*member, "number of entries", each, count, out);
            },
            nullptr};
}

// Every line adds one row of numbers.
Field rows(std::vector<std::vector<unsigned>> SimProfile::*member, Range each, Range width, Range count) {
    return {[member](SimProfile& p, const SimProfileLine& l) {
                std::vector<unsigned> row;
                if (!readWords(l.words, &row)) return false;
                (p.*member).push_back(row);
                return true;
            },
            [member, each, width, count](const SimProfile& p, Numbers* out) {
                out->push_back({"number of rows", double((p.*member).size()), count});
                for (const auto& row : p.*member) listNumbers(row, "numbers in a row", each, width, out);
            },
            [member](SimProfile& p) { (p.*member).clear(); }};
}

// One number of a record (a cache level, a DIMM, an FPGA card): its name, how its word is
// read (null: worked out from the others) and its value.
template <class R>
struct Part {
    const char* name;
    std::function<bool(const std::string&, R*)> read;
    std::function<double(const R&)> value;
    Range range;
};

template <class R, class T>
Part<R> part(const char* name, T R::*member, Range range) {
    return {name, [member](const std::string& w, R* r) { return readWord(w, &(r->*member)); },
            [member](const R& r) { return double(r.*member); }, range};
}

// Every line adds one record: its parts' words in order, then `flagWord` when the record has it.
template <class R>
Field recordList(std::vector<R> SimProfile::*member, std::vector<Part<R>> parts, Range count,
                 const char* flagWord = nullptr, bool R::*flagged = nullptr) {
    size_t words = 0;
    for (const auto& p : parts) words += p.read ? 1 : 0;
    return {[member, parts, words, flagWord, flagged](SimProfile& p, const SimProfileLine& l) {
                const bool withFlag = flagWord && l.words.size() == words + 1 && l.words[words] == flagWord;
                if (l.words.size() != words && !withFlag) return false;
                R record;
                size_t w = 0;
                for (const auto& part : parts)
                    if (part.read && !part.read(l.words[w++], &record)) return false;
                if (withFlag) record.*flagged = true;
                (p.*member).push_back(record);
                return true;
            },
            [member, parts, count](const SimProfile& p, Numbers* out) {
                out->push_back({"number of entries", double((p.*member).size()), count});
                for (const R& record : p.*member)
                    for (const auto& part : parts)
                        out->push_back({part.name, part.value(record), part.range});
            },
            [member](SimProfile& p) { (p.*member).clear(); }};
}

// "none" leaves the list empty (a server without any of them); the first line of the key
// has cleared the inherited list already.
Field noneOr(Field f) {
    auto read = f.read;
    f.read = [read](SimProfile& p, const SimProfileLine& l) {
        return (l.words.size() == 1 && l.words[0] == "none") || read(p, l);
    };
    return f;
}

// A number of cores, or "auto": follow the machine's processor count.
Field cores() {
    Field f = number(&SimProfile::coresPerPackage, kCores);
    auto read = f.read;
    f.read = [read](SimProfile& p, const SimProfileLine& l) {
        if (l.words.size() == 1 && l.words[0] == "auto") return (p.adaptive = true), true;
        p.adaptive = false;
        return read(p, l);
    };
    return f;
}

const std::vector<std::pair<std::string, Field>>& fields() {
    using P = SimProfile;
    static const std::vector<std::pair<std::string, Field>> table = {
        {"name", text(&P::name)},
        {"vendor", text(&P::vendor, &kVendorText)},
        {"brand", text(&P::brand, &kBrandText)},
        {"signature", number(&P::signature, kSignature)},
        {"engineering_sample", flag(&P::engineeringSample)},
        {"per_core_voltage", flag(&P::perCoreVoltage)},
        {"packages", number(&P::packages, kPackages)},
        {"cores", cores()},
        {"threads", number(&P::threadsPerCore, kThreads)},
        {"cache",
         recordList<SimCacheLevel>(
             &P::caches,
             {part("level", &SimCacheLevel::level, kCacheLevel),
              part("type", &SimCacheLevel::type, kCacheType),
              part("ways", &SimCacheLevel::ways, kCacheWays),
              part("line size", &SimCacheLevel::lineSize, kCacheLine),
              part("sets", &SimCacheLevel::sets, kCacheSets),
              {"size", nullptr, [](const SimCacheLevel& c) { return double(c.ways) * c.lineSize * c.sets; },
               kCacheBytes}},
             kCacheLeaves, "package", &SimCacheLevel::perPackage)},
        {"min_ratio", number(&P::minRatio, kRatio)},
        {"efficiency_ratio", number(&P::efficiencyRatio, kRatio)},
        {"base_ratio", number(&P::baseRatio, kRatio)},
        {"turbo", flag(&P::turboAvailable)},
        {"turbo_cores", numberList(&P::turboActiveCores, kTurboBucket, kTurboBuckets)},
        {"turbo_sse", numberList(&P::turboSse, kTurboBucket, kTurboBuckets)},
        {"turbo_avx2", numberList(&P::turboAvx2, kTurboBucket, kTurboBuckets)},
        {"turbo_avx512", numberList(&P::turboAvx512, kTurboBucket, kTurboBuckets)},
        {"uncore_min_ratio", number(&P::uncoreMinRatio, kUncoreRatio)},
        {"uncore_max_ratio", number(&P::uncoreMaxRatio, kUncoreRatio)},
        {"tdp", number(&P::tdpWatts, kPowerLimit)},
        {"pl1", number(&P::pl1Watts, kPowerLimit)},
        {"pl2", number(&P::pl2Watts, kPowerLimit)},
        {"pl1_time", number(&P::pl1TimeSeconds, kTimeWindow)},
        {"pl2_time", number(&P::pl2TimeSeconds, kTimeWindow)},
        {"dram_tdp", number(&P::dramTdpWatts, kDramPower)},
        {"idle_power", number(&P::idlePowerWatts, kPartPower)},
        {"power_per_busy_core", number(&P::powerPerBusyCoreWatts, kPartPower)},
        {"tjmax", number(&P::tjMax, kTjMax)},
        {"tcc_offset", number(&P::tccOffset, kTccOffset)},
        {"idle_temperature", number(&P::idleTemperature, kCelsius)},
        {"load_temperature", number(&P::loadTemperature, kCelsius)},
        {"thermal_time_constant", number(&P::thermalTimeConstantSeconds, kTimeConstant)},
        {"capid", numberList(&P::capid, kWord, kCapids)},
        {"bus_numbers", rows(&P::busNumbers, kBus, kBusesPerPackage, kBusRows)},
        {"mmcfg", numberList(&P::mmcfgBase, kMmcfg, kSegments)},
        {"controllers", number(&P::memControllers, kControllers)},
        {"channels", number(&P::channelsPerController, kChannels)},
        {"slots", number(&P::slotsPerChannel, kSlots)},
        {"dimm", noneOr(recordList<SimDimm>(
                     &P::dimms,
                     {part("controller", &SimDimm::controller, kController),
                      part("channel", &SimDimm::channel, kChannel), part("slot", &SimDimm::slot, kSlot),
                      part("size", &SimDimm::sizeGiB, kDimmSize),
                      part("temperature", &SimDimm::temperature, kCelsius)},
                     kDimms, "persistent", &SimDimm::persistent))},
        {"chipset", text(&P::chipsetName)},
        {"chipset_device_id", number(&P::chipsetDeviceId, kDeviceId)},
        {"chipset_temperature", number(&P::chipsetTemperature, kCelsius)},
        {"fpga", recordList<SimFpgaCard>(
                     &P::fpgaCards,
                     {part("package", &SimFpgaCard::package, kPackage), part("bus", &SimFpgaCard::bus, kBus),
                      part("temperature", &SimFpgaCard::temperature, kCelsius),
                      part("power", &SimFpgaCard::power, kCardPower)},
                     kCards)},
        {"memory_driver", flag(&P::physicalMemoryDriver)},
    };
    return table;
}

// Limits between keys: every number `low` names lies below (strict) or at most every number
// `high` names.
struct Order {
    const char* lowKey;
    const char* lowPart;
    const char* highKey;
    const char* highPart;
    bool strict;
};

// clang-format off
constexpr Order kOrders[] = {
    {"min_ratio",        "",           "efficiency_ratio", "",               false},
    {"efficiency_ratio", "",           "base_ratio",       "",               false},
    {"uncore_min_ratio", "",           "uncore_max_ratio", "",               false},
    {"pl1",              "",           "pl2",              "",               false},
    {"idle_temperature", "",           "load_temperature", "",               false},
    {"tcc_offset",       "",           "tjmax",            "",               true},
    {"packages",         "",           "bus_numbers",      "number of rows", false},
    {"dimm",             "controller", "controllers",      "",               true},
    {"dimm",             "channel",    "channels",         "",               true},
    {"dimm",             "slot",       "slots",            "",               true},
    {"fpga",             "package",    "packages",         "",               true},
};
// clang-format on

const Field* fieldOf(const std::string& key) {
    for (const auto& f : fields())
        if (f.first == key) return &f.second;
    return nullptr;
}

std::string shown(double v, bool hex) {
    char buf[64];
    const bool whole = std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15;
    if (whole && hex && v >= 0)
        snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    else if (whole)
        snprintf(buf, sizeof buf, "%.0f", v);
    else
        snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string named(const Number& n) {
    return (n.part.empty() ? "" : n.part + " ") + shown(n.value, n.range.hex);
}

std::string outOfRange(const Number& n) {
    const Range& r = n.range;
    std::string text = named(n) + " is outside " + shown(r.lo, r.hex) + " to " + shown(r.hi, r.hex);
    if (*r.unit) text += std::string(" ") + r.unit;
    if (r.step > 0) text += " in steps of " + shown(r.step, r.hex);
    return text;
}

Numbers numbersOf(const std::string& key, const SimProfile& p, const char* part = nullptr) {
    Numbers all, out;
    fieldOf(key)->numbers(p, &all);
    for (const Number& n : all)
        if (!part || n.part == part) out.push_back(n);
    return out;
}

// The first number of the key outside its range, described; empty when there is none.
std::string rangeProblem(const std::string& key, const SimProfile& p) {
    for (const Number& n : numbersOf(key, p))
        if (!n.range.holds(n.value)) return "bad value for '" + key + "': " + outOfRange(n);
    return "";
}

std::string orderProblem(const Order& o, const SimProfile& p) {
    for (const Number& low : numbersOf(o.lowKey, p, o.lowPart))
        for (const Number& high : numbersOf(o.highKey, p, o.highPart)) {
            if (o.strict ? low.value < high.value : low.value <= high.value) continue;
            return "'" + std::string(o.lowKey) + "' " + named(low) +
                   (o.strict ? " must be below '" : " must be at most '") + o.highKey + "' " + named(high);
        }
    return "";
}

std::string atLine(const std::map<std::string, unsigned>& lines, std::initializer_list<const char*> keys,
                   const std::string& unset) {
    unsigned last = 0;
    for (const char* key : keys) {
        auto it = lines.find(key);
        if (it != lines.end() && it->second > last) last = it->second;
    }
    return last ? "line " + std::to_string(last) + ": " : unset;
}

}  // namespace

bool simApplyProfileKey(const std::string& key, const SimProfileLine& line, bool first, SimProfile* p,
                        std::string* error) {
    const Field* field = fieldOf(key);
    if (!field) {
        *error = "unknown key '" + key + "'";
        return false;
    }
    if (first && field->clear) field->clear(*p);
    if (!field->read(*p, line)) {
        *error = "bad value for '" + key + "': '" + line.rest +
                 "' (not a number, out of range, or the wrong words)";
        return false;
    }
    *error = rangeProblem(key, *p);
    return error->empty();
}

bool simCheckProfile(const SimProfile& p, std::string* error, const std::map<std::string, unsigned>& lines,
                     const std::string& unset) {
    for (const auto& f : fields()) {
        *error = rangeProblem(f.first, p);
        if (!error->empty()) return *error = atLine(lines, {f.first.c_str()}, unset) + *error, false;
    }
    for (const Order& o : kOrders) {
        *error = orderProblem(o, p);
        if (!error->empty()) return *error = atLine(lines, {o.lowKey, o.highKey}, unset) + *error, false;
    }
    return true;
}
