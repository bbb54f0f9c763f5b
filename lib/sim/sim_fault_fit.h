#pragma once
// Fault words against the server they are injected into: a word that names a processor, a
// package's core or a PCI function the server lacks could never fire, and a run with it would
// pass as if its fault had been injected.
#include <string>

#include "sim/sim_faults.h"
#include "sim/sim_profile.h"

// False, with the refusal of the first word that names hardware a server of this profile
// lacks in `error`. Its PCI functions are those its populators tell (sim_populator.h), each by
// its whole address.
bool simFaultsFitServer(const SimFaults& faults, const SimProfile& profile, std::string* error);
