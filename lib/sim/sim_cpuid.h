#pragma once
// The identification instruction's answers for one logical processor of a simulated
// server: vendor, signature, brand, caches, thermal and turbo flags, performance
// monitoring and the x2APIC topology leaves, all from the profile. Instruction-set flags
// are the real processor's, since the code really runs there.
#include "cpuid.h"
#include "sim/sim_profile.h"

class SimCpuid {
public:
    explicit SimCpuid(const SimProfile& profile) : profile(profile) {}

    static constexpr unsigned kMaxLeaf = 0x16;
    static constexpr unsigned kMaxExtendedLeaf = 0x80000008u;

    // os: the simulated processor asking.
    CPUID::Registers answer(unsigned os, unsigned leaf, unsigned subleaf) const;

private:
    CPUID::Registers vendorLeaf() const;
    CPUID::Registers featureLeaf(unsigned os) const;
    CPUID::Registers cacheLeaf(unsigned subleaf) const;
    CPUID::Registers topologyLeaf(unsigned os, unsigned subleaf) const;
    CPUID::Registers brandLeaf(unsigned part) const;

    const SimProfile& profile;
};
