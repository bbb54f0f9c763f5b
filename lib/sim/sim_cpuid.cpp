/*
 * Builds the identification answers for one simulated logical processor. answer dispatches by leaf
 * to helpers that pack profile fields (vendor, signature, caches, topology, brand, ratios) into
 * the four registers. Leaves 7, 0xD and 0x80000001 pass the host's own instruction through, and
 * leaf 1 mixes host feature bits with simulated topology. Leaves the switch does not handle answer
 * zero in every register.
 */
#include "sim/sim_cpuid.h"

#include <algorithm>
#include <cstring>

namespace {

CPUID::Registers realCpuid(unsigned leaf, unsigned subleaf) {
    CPUID::Registers r;
    __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

// Copies four bytes in memory order, so the first character lands in the low byte, as the
// instruction reports strings.
unsigned word(const char* text) {
    unsigned w = 0;
    memcpy(&w, text, 4);
    return w;
}

constexpr unsigned kHtt = 1u << 28;         // leaf 1 EDX: more than one logical processor per package
constexpr unsigned kX2apic = 1u << 21;      // leaf 1 ECX
constexpr unsigned kHypervisor = 1u << 31;  // leaf 1 ECX: a real server runs on bare metal

}  // namespace

CPUID::Registers SimCpuid::vendorLeaf() const {
    char text[12] = {};
    memcpy(text, profile.vendor.data(), std::min<size_t>(12, profile.vendor.size()));
    // The vendor string reads in EBX, EDX, ECX order, so ECX takes bytes 8..11 and EDX bytes 4..7.
    // Shorter vendors are zero-padded, and longer ones are cut at 12.
    return {kMaxLeaf, word(text), word(text + 8), word(text + 4)};
}

CPUID::Registers SimCpuid::featureLeaf(unsigned os) const {
    CPUID::Registers real = realCpuid(1, 0);
    // The addressable-ID field is eight bits wide, so the count is capped at 255; a package shift
    // of 6 gives 64.
    unsigned addressable = std::min(255u, 1u << profile.packageShift());
    // Bits 15:8 carry 8, the flush line size in 8-byte units (64 bytes). Bits 31:24 carry the low
    // byte of the x2APIC ID.
    unsigned ebx = (8u << 8) | (addressable << 16) | ((profile.x2apicId(os) & 0xFF) << 24);
    unsigned ecx = (real.ecx | kX2apic) & ~kHypervisor;
    return {profile.signature, ebx, ecx, real.edx | kHtt};
}

CPUID::Registers SimCpuid::cacheLeaf(unsigned subleaf) const {
    if (subleaf >= profile.caches.size()) return {0, 0, 0, 0};
    const SimCacheLevel& c = profile.caches[subleaf];
    // Bits 25:14 take the IDs sharing the cache minus one: a whole package for a per-package
    // cache, else one core. An SMT shift of 1 gives 1.
    unsigned sharing = (1u << (c.perPackage ? profile.packageShift() : profile.smtShift())) - 1;
    // Bits 31:26 are six bits wide, hence the cap at 63.
    unsigned coresMinusOne = std::min(63u, (1u << simIdWidth(profile.coresPerPackage)) - 1);
    unsigned eax =
        (c.type & 0x1F) | (c.level & 7) << 5 | 1u << 8 | (sharing & 0xFFF) << 14 | coresMinusOne << 26;
    // Line size, ways and (in ECX) sets are all stored minus one; bit 8 marks a self-initializing
    // level.
    unsigned ebx = ((c.lineSize - 1) & 0xFFF) | ((c.ways - 1) & 0x3FF) << 22;
    return {eax, ebx, c.sets - 1, 0};
}

CPUID::Registers SimCpuid::topologyLeaf(unsigned os, unsigned subleaf) const {
    unsigned id = profile.x2apicId(os);
    // Each level gives in EAX the shift to the next level's ID and in EBX the threads at that
    // level. The core level counts every thread of a package.
    if (subleaf == 0) return {profile.smtShift(), profile.threadsPerCore, TOPOLOGY_LEVEL_TYPE_SMT << 8, id};
    if (subleaf == 1)
        return {profile.packageShift(), profile.coresPerPackage * profile.threadsPerCore,
                TOPOLOGY_LEVEL_TYPE_CORE << 8 | 1, id};
    // Past the core level the type bits are zero, which ends enumeration; ECX still echoes the
    // subleaf number.
    return {0, 0, subleaf & 0xFF, id};
}

CPUID::Registers SimCpuid::brandLeaf(unsigned part) const {
    char text[48] = {};
    // At most 47 bytes are copied, keeping a terminating zero in the 48-byte string; part 0..2
    // selects each 16-byte slice.
    memcpy(text, profile.brand.data(), std::min<size_t>(47, profile.brand.size()));
    const char* p = text + 16 * part;
    return {word(p), word(p + 4), word(p + 8), word(p + 12)};
}

CPUID::Registers SimCpuid::answer(unsigned os, unsigned leaf, unsigned subleaf) const {
    switch (leaf) {
    case 0: return vendorLeaf();
    case 1: return featureLeaf(os);
    case 4: return cacheLeaf(subleaf);
    case 6: {
        // Digital thermal sensor, turbo, always-running APIC timer, power limit notification,
        // clock modulation, package thermal management; APERF/MPERF feedback.
        unsigned eax = 1u | (profile.turboAvailable ? 2u : 0u) | 4u | 16u | 32u | 64u;
        return {eax, 0, 1, 0};
    }
    case 7:
    case 0xD: return realCpuid(leaf, subleaf);
    case 0xA:
        // Version 4: four 48-bit general counters, three 48-bit fixed counters.
        return {4u | 4u << 8 | 48u << 16 | 7u << 24, 0, 0, 3u | 48u << 5};
    case 0xB: return topologyLeaf(os, subleaf);
    case 0x16: {
        unsigned top = profile.turboSse.empty() ? profile.baseRatio : profile.turboSse.front();
        // Frequencies are in MHz at 100 MHz per ratio step: a base ratio of 20 gives 2000.
        return {profile.baseRatio * 100, top * 100, 100, 0};
    }
    case 0x80000000u: return {kMaxExtendedLeaf, 0, 0, 0};
    case 0x80000001u: return realCpuid(leaf, 0);
    case 0x80000002u:
    case 0x80000003u:
    case 0x80000004u: return brandLeaf(leaf - 0x80000002u);
    case 0x80000007u: return {0, 0, 0, 1u << 8};  // invariant time-stamp counter
    case 0x80000008u: return {46u | 48u << 8, 0, 0, 0};
    default: return {0, 0, 0, 0};
    }
}
