#pragma once
// Register semantics come in pieces: each piece is a populator, a function that reads the
// profile and defines registers, initial values, masks and hooks on a new server. A piece
// registers itself from its own file with a static object:
//
//   static void populateThermal(const SimProfile& p, SimServer& s) { s.defineMsr(...); }
//   static SimPopulator thermal("thermal", populateThermal);
//
// Populators run in name order, so a later piece can refine an earlier one's definitions.
//
// A piece whose registers live in PCI configuration space also tells, from the profile alone,
// which functions they live on: the server defines those functions before any populator runs,
// and what a server of a profile has is known without making one (a fault word on a function
// the server lacks is refused from it).
#include <string>
#include <vector>

#include "sim/sim_pci_function.h"

class SimServer;
struct SimProfile;

using SimPopulateFn = void (*)(const SimProfile&, SimServer&);
using SimPciFunctionsFn = void (*)(const SimProfile&, std::vector<SimPciFunction>*);

struct SimPopulator {
    SimPopulator(const char* name, SimPopulateFn fn, SimPciFunctionsFn functions = nullptr);
};

void simRunPopulators(const SimProfile& profile, SimServer& server);
std::vector<std::string> simPopulatorNames();
// The PCI functions a server of this profile has: every function a populator tells.
std::vector<SimPciFunction> simPciFunctions(const SimProfile& profile);
