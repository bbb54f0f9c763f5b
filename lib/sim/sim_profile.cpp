/*
 * Topology arithmetic for a profile: it maps OS processor numbers to and from package, core and
 * thread, builds x2APIC ids, sizes adaptive profiles and gives thermal decay.
 */
#include "sim/sim_profile.h"

#include <cmath>

unsigned simIdWidth(unsigned n) {
    unsigned width = 0;
    while (n > 1 && (1u << width) < n) ++width;
    return width;
}

unsigned SimProfile::osNumber(unsigned pkg, unsigned core, unsigned thread) const {
    // With 2 packages of 4 cores, package 1, core 2, thread 1 gives 1*8 + 4 + 2 = 14.
    return thread * coreCount() + pkg * coresPerPackage + core;
}

bool SimProfile::locate(unsigned os, unsigned* pkg, unsigned* core, unsigned* thread) const {
    if (os >= logicalCount()) return false;
    unsigned perSlot = coreCount();
    *thread = os / perSlot;
    *pkg = (os % perSlot) / coresPerPackage;
    *core = os % coresPerPackage;
    return true;
}

// The processors are SMT-capable whether or not SMT is on, so the thread field is always
// at least one bit wide, as on real servers with SMT switched off.
unsigned SimProfile::smtShift() const {
    unsigned w = simIdWidth(threadsPerCore);
    return w ? w : 1;
}

unsigned SimProfile::packageShift() const { return smtShift() + simIdWidth(coresPerPackage); }

uint32_t SimProfile::x2apicId(unsigned os) const {
    unsigned pkg = 0, core = 0, thread = 0;
    if (!locate(os, &pkg, &core, &thread)) return 0;
    // With 2x4x2, smtShift is 1 and packageShift is 3, so OS 14 (package 1, core 2, thread 1)
    // gives 8 | 4 | 1 = 13.
    return (pkg << packageShift()) | (core << smtShift()) | thread;
}

void SimProfile::adaptTo(unsigned machineCpus) {
    if (!adaptive) return;
    unsigned perPackage = packages ? machineCpus / packages : 0;
    // With 2 packages and 24 CPUs, each package gets 6 cores of 2 threads. With 18 CPUs the 9 per
    // package is odd, so each package gets 9 single-thread cores.
    if (perPackage >= 2 && perPackage % 2 == 0) {
        coresPerPackage = perPackage / 2;
        threadsPerCore = 2;
    } else {
        coresPerPackage = perPackage ? perPackage : 1;
        threadsPerCore = 1;
    }
}

double SimProfile::thermalShareLeft(double seconds) const {
    // With a time constant of 8 s, about 0.37 of the distance is left after 8 s.
    return thermalTimeConstantSeconds > 0 ? std::exp(-seconds / thermalTimeConstantSeconds) : 0.0;
}
