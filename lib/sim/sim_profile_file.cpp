#include "sim/sim_profile_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "sim/sim_profile_catalogue.h"

namespace {

using Words = std::vector<std::string>;

struct Line {
    std::string rest;  // the value text as written
    Words words;       // the value split at white space
};

// A whole number from 0 to max (decimal, or hex with 0x); a number beyond it is refused,
// never cut down to the field's width.
bool toNumber(const std::string& w, uint64_t* out, uint64_t max = UINT32_MAX) {
    if (w.empty() || w[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(w.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || v > max) return false;
    *out = v;
    return true;
}

// The most logical processors a server may have: the affinity masks hold 1024.
constexpr uint64_t kMaxLogical = 1024;

bool toReal(const std::string& w, double* out) {
    if (w.empty()) return false;
    char* end = nullptr;
    *out = strtod(w.c_str(), &end);
    return *end == '\0';
}

bool toBool(const std::string& w, bool* out) {
    if (w == "yes" || w == "on" || w == "true" || w == "1") return *out = true, true;
    if (w == "no" || w == "off" || w == "false" || w == "0") return *out = false, true;
    return false;
}

using Handler = std::function<bool(SimProfile&, const Line&)>;

template <class T>
Handler unsignedField(T SimProfile::*member) {
    return [member](SimProfile& p, const Line& l) {
        uint64_t v;
        if (l.words.size() != 1 || !toNumber(l.words[0], &v, std::numeric_limits<T>::max())) return false;
        p.*member = T(v);
        return true;
    };
}

Handler realField(double SimProfile::*member) {
    return [member](SimProfile& p, const Line& l) {
        return l.words.size() == 1 && toReal(l.words[0], &(p.*member));
    };
}

Handler boolField(bool SimProfile::*member) {
    return [member](SimProfile& p, const Line& l) {
        return l.words.size() == 1 && toBool(l.words[0], &(p.*member));
    };
}

Handler textField(std::string SimProfile::*member) {
    return [member](SimProfile& p, const Line& l) { return (p.*member = l.rest), true; };
}

template <class T>
Handler numberList(std::vector<T> SimProfile::*member) {
    return [member](SimProfile& p, const Line& l) {
        std::vector<T> values;
        for (const auto& w : l.words) {
            uint64_t v;
            if (!toNumber(w, &v, std::numeric_limits<T>::max())) return false;
            values.push_back(T(v));
        }
        (p.*member) = values;
        return true;
    };
}

// A list whose every line adds one record.
template <class R, class Parse>
Handler recordList(std::vector<R> SimProfile::*member, Parse parse) {
    return [member, parse](SimProfile& p, const Line& l) {
        R record;
        if (!parse(l.words, &record)) return false;
        (p.*member).push_back(record);
        return true;
    };
}

// "none" leaves a list empty (a server without any of them); the first line of a key has
// cleared the inherited list already.
Handler noneOr(Handler add) {
    return [add](SimProfile& p, const Line& l) {
        return (l.words.size() == 1 && l.words[0] == "none") || add(p, l);
    };
}

bool parseCache(const Words& w, SimCacheLevel* c) {
    uint64_t v[5];
    if (w.size() < 5 || w.size() > 6) return false;
    for (int i = 0; i < 5; ++i)
        if (!toNumber(w[i], &v[i])) return false;
    *c = {unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3]), unsigned(v[4]), false};
    if (w.size() == 6) {
        if (w[5] != "package") return false;
        c->perPackage = true;
    }
    return true;
}

bool parseDimm(const Words& w, SimDimm* d) {
    uint64_t v[4];
    if (w.size() < 5 || w.size() > 6) return false;
    for (int i = 0; i < 4; ++i)
        if (!toNumber(w[i], &v[i])) return false;
    *d = {unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3]), 0, false};
    if (!toReal(w[4], &d->temperature)) return false;
    if (w.size() == 6) {
        if (w[5] != "persistent") return false;
        d->persistent = true;
    }
    return true;
}

bool parseFpga(const Words& w, SimFpgaCard* f) {
    uint64_t pkg, bus;
    return w.size() == 4 && toNumber(w[0], &pkg) && toNumber(w[1], &bus) && toReal(w[2], &f->temperature) &&
           toReal(w[3], &f->power) && ((f->package = unsigned(pkg)), (f->bus = unsigned(bus)), true);
}

bool parseBusNumbers(const Words& w, std::vector<unsigned>* out) {
    out->clear();
    for (const auto& word : w) {
        uint64_t v;
        if (!toNumber(word, &v) || v > 0xFF) return false;
        out->push_back(unsigned(v));
    }
    return !out->empty();
}

Handler coresField() {
    return [](SimProfile& p, const Line& l) {
        if (l.words.size() == 1 && l.words[0] == "auto") return (p.adaptive = true), true;
        uint64_t v;
        if (l.words.size() != 1 || !toNumber(l.words[0], &v, kMaxLogical) || v == 0) return false;
        p.adaptive = false;
        p.coresPerPackage = unsigned(v);
        return true;
    };
}

const std::vector<std::pair<std::string, Handler>>& handlers() {
    static const std::vector<std::pair<std::string, Handler>> table = {
        {"name", textField(&SimProfile::name)},
        {"vendor", textField(&SimProfile::vendor)},
        {"brand", textField(&SimProfile::brand)},
        {"signature", unsignedField(&SimProfile::signature)},
        {"engineering_sample", boolField(&SimProfile::engineeringSample)},
        {"per_core_voltage", boolField(&SimProfile::perCoreVoltage)},
        {"packages", unsignedField(&SimProfile::packages)},
        {"cores", coresField()},
        {"threads", unsignedField(&SimProfile::threadsPerCore)},
        {"cache", recordList(&SimProfile::caches, parseCache)},
        {"min_ratio", unsignedField(&SimProfile::minRatio)},
        {"efficiency_ratio", unsignedField(&SimProfile::efficiencyRatio)},
        {"base_ratio", unsignedField(&SimProfile::baseRatio)},
        {"turbo", boolField(&SimProfile::turboAvailable)},
        {"turbo_cores", numberList(&SimProfile::turboActiveCores)},
        {"turbo_sse", numberList(&SimProfile::turboSse)},
        {"turbo_avx2", numberList(&SimProfile::turboAvx2)},
        {"turbo_avx512", numberList(&SimProfile::turboAvx512)},
        {"uncore_min_ratio", unsignedField(&SimProfile::uncoreMinRatio)},
        {"uncore_max_ratio", unsignedField(&SimProfile::uncoreMaxRatio)},
        {"tdp", realField(&SimProfile::tdpWatts)},
        {"pl1", realField(&SimProfile::pl1Watts)},
        {"pl2", realField(&SimProfile::pl2Watts)},
        {"pl1_time", realField(&SimProfile::pl1TimeSeconds)},
        {"pl2_time", realField(&SimProfile::pl2TimeSeconds)},
        {"dram_tdp", realField(&SimProfile::dramTdpWatts)},
        {"idle_power", realField(&SimProfile::idlePowerWatts)},
        {"power_per_busy_core", realField(&SimProfile::powerPerBusyCoreWatts)},
        {"tjmax", unsignedField(&SimProfile::tjMax)},
        {"tcc_offset", unsignedField(&SimProfile::tccOffset)},
        {"idle_temperature", realField(&SimProfile::idleTemperature)},
        {"load_temperature", realField(&SimProfile::loadTemperature)},
        {"thermal_time_constant", realField(&SimProfile::thermalTimeConstantSeconds)},
        {"capid", numberList(&SimProfile::capid)},
        {"bus_numbers", recordList(&SimProfile::busNumbers, parseBusNumbers)},
        {"mmcfg", numberList(&SimProfile::mmcfgBase)},
        {"controllers", unsignedField(&SimProfile::memControllers)},
        {"channels", unsignedField(&SimProfile::channelsPerController)},
        {"slots", unsignedField(&SimProfile::slotsPerChannel)},
        {"dimm", noneOr(recordList(&SimProfile::dimms, parseDimm))},
        {"chipset", textField(&SimProfile::chipsetName)},
        {"chipset_device_id", unsignedField(&SimProfile::chipsetDeviceId)},
        {"chipset_temperature", realField(&SimProfile::chipsetTemperature)},
        {"fpga", recordList(&SimProfile::fpgaCards, parseFpga)},
        {"memory_driver", boolField(&SimProfile::physicalMemoryDriver)},
    };
    return table;
}

// Empties a list field the first time a file names it, so the file's lines replace the base's.
void clearList(SimProfile& p, const std::string& key) {
    if (key == "cache")
        p.caches.clear();
    else if (key == "dimm")
        p.dimms.clear();
    else if (key == "fpga")
        p.fpgaCards.clear();
    else if (key == "bus_numbers")
        p.busNumbers.clear();
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool simParseProfileText(const std::string& text, unsigned machineCpus, SimProfile* out, std::string* error) {
    SimProfile p;
    p.name = "file";
    std::set<std::string> listsSeen;
    std::istringstream in(text);
    std::string raw;
    unsigned number = 0;
    bool first = true;
    while (std::getline(in, raw)) {
        ++number;
        std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        size_t eq = line.find('=');
        std::string where = "line " + std::to_string(number) + ": ";
        if (eq == std::string::npos) {
            *error = where + "expected key = value";
            return false;
        }
        std::string key = trim(line.substr(0, eq));
        Line value{trim(line.substr(eq + 1)), {}};
        std::istringstream words(value.rest);
        for (std::string w; words >> w;) value.words.push_back(w);
        if (key == "base") {
            if (!first || !simBuiltinProfile(value.rest, machineCpus, &p)) {
                *error = where + "base must come first and name a built-in profile";
                return false;
            }
            first = false;
            continue;
        }
        first = false;
        const Handler* handler = nullptr;
        for (const auto& h : handlers())
            if (h.first == key) handler = &h.second;
        if (!handler) {
            *error = where + "unknown key '" + key + "'";
            return false;
        }
        if (listsSeen.insert(key).second) clearList(p, key);
        if (!(*handler)(p, value)) {
            *error = where + "bad value for '" + key + "' (not a number, out of range, or the wrong words)";
            return false;
        }
        if ((key == "packages" || key == "cores" || key == "threads") && !p.adaptive) {
            // In 64 bits: each factor is below 2^32 and the check stops before a third one.
            const uint64_t perPackage = uint64_t(p.coresPerPackage) * p.threadsPerCore;
            if (perPackage > kMaxLogical || perPackage * p.packages > kMaxLogical) {
                *error = where + "'" + key + "' makes " + std::to_string(p.packages) + " x " +
                         std::to_string(p.coresPerPackage) + " x " + std::to_string(p.threadsPerCore) +
                         " logical processors; a server has at most " + std::to_string(kMaxLogical);
                return false;
            }
        }
    }
    p.adaptTo(machineCpus);
    if (p.packages == 0 || p.coresPerPackage == 0 || p.threadsPerCore == 0) {
        *error = "a server needs at least one package, core and thread";
        return false;
    }
    *out = p;
    return true;
}

bool simLoadProfileFile(const std::string& path, unsigned machineCpus, SimProfile* out, std::string* error) {
    std::ifstream f(path);
    if (!f) {
        *error = "cannot read profile file '" + path + "'";
        return false;
    }
    std::stringstream text;
    text << f.rdbuf();
    if (!simParseProfileText(text.str(), machineCpus, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}
