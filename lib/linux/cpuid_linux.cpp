/*
 * Runs CPUID with leaf in EAX and subleaf in ECX, and copies the four result registers to out.
 */
#include "linux/cpuid_linux.h"

#include <cstring>

void cpuidInstruction(unsigned leaf, void* out, unsigned subleaf) {
    unsigned r[4];
    __asm__ __volatile__("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(leaf), "c"(subleaf));
    memcpy(out, r, sizeof r);
}
