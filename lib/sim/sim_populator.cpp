/*
 * Keeps a registry of populators keyed by name, filled by SimPopulator constructors during static
 * initialisation. Because the registry is a std::map, running populators, listing names and
 * gathering PCI functions all go in name order.
 */
#include "sim/sim_populator.h"

#include <map>

namespace {

struct Piece {
    SimPopulateFn populate;
    SimPciFunctionsFn functions;
};

// Built on first use: registrations run during static construction in any order.
std::map<std::string, Piece>& populators() {
    static std::map<std::string, Piece> populators;
    return populators;
}

}  // namespace

SimPopulator::SimPopulator(const char* name, SimPopulateFn fn, SimPciFunctionsFn functions) {
    // A second registration under the same name replaces the first.
    populators()[name] = Piece{fn, functions};
}

void simRunPopulators(const SimProfile& profile, SimServer& server) {
    for (const auto& entry : populators()) entry.second.populate(profile, server);
}

std::vector<std::string> simPopulatorNames() {
    std::vector<std::string> names;
    for (const auto& entry : populators()) names.push_back(entry.first);
    return names;
}

std::vector<SimPciFunction> simPciFunctions(const SimProfile& profile) {
    std::vector<SimPciFunction> functions;
    for (const auto& entry : populators())
        if (entry.second.functions) entry.second.functions(profile, &functions);
    return functions;
}
