/*
 * Routes CPUID::cpuid to the assembly wrapper, passing leaf, output and subleaf unchanged.
 */
#include "cpuid.h"
#include "linux/cpuid_linux.h"

void CPUID::cpuid(unsigned leaf, void* out, unsigned subleaf) { cpuidInstruction(leaf, out, subleaf); }
