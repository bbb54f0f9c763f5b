#pragma once
// The process's simulated server: a built-in profile or a profile file, chosen once.
#include <string>

#include "sim/sim_profile.h"

// A name, or else the path of a profile file; empty means "default". Fails with a reason.
bool simSelectProfile(const std::string& choice, unsigned machineCpus, SimProfile* out, std::string* error);

// The process's profile, chosen once from ZOR_SIM_PROFILE. A choice that cannot be made
// ends the process with a message: nothing can run on a server that does not exist.
const SimProfile& simCurrentProfile();
// The text the current profile was chosen by, for the state file's identity.
std::string simCurrentProfileChoice();

// For tests: while an override lives, the process's profile (as the identification and
// affinity doors see it) is the override's copy. Overrides nest; one thread sets them.
class SimProfileOverride {
public:
    explicit SimProfileOverride(const SimProfile& profile);
    ~SimProfileOverride();
    SimProfileOverride(const SimProfileOverride&) = delete;
    SimProfileOverride& operator=(const SimProfileOverride&) = delete;

private:
    SimProfile profile;
    const SimProfile* previous;
};
