#pragma once
// The built-in simulated servers, by name. A table: it depends on nothing above the profile
// record (profile files and the process's choice build on it).
#include <string>
#include <vector>

#include "sim/sim_profile.h"

// Names of the built-in profiles ("default" first).
std::vector<std::string> simProfileNames();

// Built-in profile by name, adapted to a machine of machineCpus processors.
bool simBuiltinProfile(const std::string& name, unsigned machineCpus, SimProfile* out);

// Number of processors of the real machine.
unsigned simMachineCpus();
