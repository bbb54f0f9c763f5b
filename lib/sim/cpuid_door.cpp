// The simulated build's identification instruction: the profile's answer for the simulated
// processor the calling thread is on.
#include <cstring>

#include "cpuid.h"
#include "sim/sim_affinity.h"
#include "sim/sim_cpuid.h"
#include "sim/sim_cpuid_patch.h"
#include "sim/sim_profile_choice.h"

void CPUID::cpuid(unsigned leaf, void* out, unsigned subleaf) {
    const SimProfile& profile = simCurrentProfile();
    unsigned os = SimAffinity::currentProcessor(profile);
    CPUID::Registers r = SimCpuid(profile).answer(os, leaf, subleaf);
    SimCpuidPatch::apply(os, leaf, subleaf, &r);
    memcpy(out, &r, sizeof r);
}
