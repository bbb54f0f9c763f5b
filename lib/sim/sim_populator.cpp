#include "sim/sim_populator.h"

#include <map>

namespace {
// Built on first use: registrations run during static construction in any order.
std::map<std::string, SimPopulateFn>& populators() {
    static std::map<std::string, SimPopulateFn> populators;
    return populators;
}
}  // namespace

SimPopulator::SimPopulator(const char* name, SimPopulateFn fn) { populators()[name] = fn; }

void simRunPopulators(const SimProfile& profile, SimServer& server) {
    for (const auto& entry : populators()) entry.second(profile, server);
}

std::vector<std::string> simPopulatorNames() {
    std::vector<std::string> names;
    for (const auto& entry : populators()) names.push_back(entry.first);
    return names;
}
