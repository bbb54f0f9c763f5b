/*
 * Resolves a profile choice to a built-in server, else to a profile file. It holds the
 * process-wide profile chosen once from ZOR_SIM_PROFILE, which a scoped override can replace for
 * as long as it lives.
 */
#include "sim/sim_profile_choice.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_file.h"

bool simSelectProfile(const std::string& choice, unsigned machineCpus, SimProfile* out, std::string* error) {
    std::string name = choice.empty() ? "default" : choice;
    if (simBuiltinProfile(name, machineCpus, out)) return true;
    // A name with no '/' and no '.' is only ever a built-in name, so a mistyped name is reported
    // rather than opened as a file.
    if (name.find('/') == std::string::npos && name.find('.') == std::string::npos) {
        *error = "no simulated server named '" + name + "'";
        return false;
    }
    return simLoadProfileFile(name, machineCpus, out, error);
}

namespace {
struct CurrentProfile {
    SimProfile profile;
    std::string choice;
};

const CurrentProfile& current() {
    static CurrentProfile* chosen = nullptr;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for one selection, and a bad choice ends the
    // process with status 1.
    std::call_once(once, [] {
        // It is never deleted, so references to it stay valid during static destruction.
        auto* c = new CurrentProfile;  // lives as long as the process
        const char* env = getenv("ZOR_SIM_PROFILE");
        c->choice = env ? env : "";
        std::string error;
        if (!simSelectProfile(c->choice, simMachineCpus(), &c->profile, &error)) {
            fprintf(stderr, "simulated server: %s\n", error.c_str());
            _exit(1);
        }
        chosen = c;
    });
    return *chosen;
}

std::atomic<const SimProfile*> overridden{nullptr};
}  // namespace

const SimProfile& simCurrentProfile() {
    // An active override wins over the chosen profile.
    const SimProfile* o = overridden.load();
    return o ? *o : current().profile;
}

// Each override remembers the one it replaced and its destructor restores it, so nested overrides
// must end in reverse order.
SimProfileOverride::SimProfileOverride(const SimProfile& p)
    : profile(p), previous(overridden.exchange(&profile)) {}

SimProfileOverride::~SimProfileOverride() { overridden.store(previous); }

// An unset or empty variable is reported as "default".
std::string simCurrentProfileChoice() { return current().choice.empty() ? "default" : current().choice; }
