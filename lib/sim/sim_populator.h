#pragma once
// Register semantics come in pieces: each piece is a populator, a function that reads the
// profile and defines registers, initial values, masks and hooks on a new server. A piece
// registers itself from its own file with a static object:
//
//   static void populateThermal(const SimProfile& p, SimServer& s) { s.defineMsr(...); }
//   static SimPopulator thermal("thermal", populateThermal);
//
// Populators run in name order, so a later piece can refine an earlier one's definitions.
#include <string>
#include <vector>

class SimServer;
struct SimProfile;

using SimPopulateFn = void (*)(const SimProfile&, SimServer&);

struct SimPopulator {
    SimPopulator(const char* name, SimPopulateFn fn);
};

void simRunPopulators(const SimProfile& profile, SimServer& server);
std::vector<std::string> simPopulatorNames();
