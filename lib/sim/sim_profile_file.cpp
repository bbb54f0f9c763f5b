#include "sim/sim_profile_file.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_keys.h"

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The logical processors the topology keys make, refused beyond what a server has.
bool topologyFits(const SimProfile& p, const std::string& key, std::string* error) {
    if (p.adaptive) return true;
    // In 64 bits: each factor is below 2^32 and the check stops before a third one.
    const uint64_t perPackage = uint64_t(p.coresPerPackage) * p.threadsPerCore;
    if (perPackage <= kSimMaxLogical && perPackage * p.packages <= kSimMaxLogical) return true;
    *error = "'" + key + "' makes " + std::to_string(p.packages) + " x " + std::to_string(p.coresPerPackage) +
             " x " + std::to_string(p.threadsPerCore) + " logical processors; a server has at most " +
             std::to_string(kSimMaxLogical);
    return false;
}

}  // namespace

bool simParseProfileText(const std::string& text, unsigned machineCpus, SimProfile* out, std::string* error) {
    SimProfile p;
    p.name = "file";
    std::map<std::string, unsigned> lines;  // the line that last set each key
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
        SimProfileLine value{trim(line.substr(eq + 1)), {}};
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
        const bool firstOfKey = lines.emplace(key, number).second;
        lines[key] = number;
        if (!simApplyProfileKey(key, value, firstOfKey, &p, error) || !topologyFits(p, key, error)) {
            *error = where + *error;
            return false;
        }
    }
    // While cores are "auto" the machine's processor count sets the thread slots as well.
    if (p.adaptive && lines.count("threads")) {
        *error =
            "line " + std::to_string(lines["threads"]) +
            ": 'threads' cannot be honoured while 'cores' is auto (the machine's processor count sets both)";
        return false;
    }
    p.adaptTo(machineCpus);
    if (!simCheckProfile(p, error, lines)) return false;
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
