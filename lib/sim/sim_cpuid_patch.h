#pragma once
// For tests: a patch over the simulated identification answers, to show processors no
// profile describes (another vendor's identifiers, a missing brand). While a patch lives,
// the door passes every answer through it; patches nest, and one thread sets them.
#include <functional>

#include "cpuid.h"

class SimCpuidPatch {
public:
    using Fn = std::function<void(unsigned os, unsigned leaf, unsigned subleaf, CPUID::Registers* answer)>;

    explicit SimCpuidPatch(Fn fn);
    ~SimCpuidPatch();
    SimCpuidPatch(const SimCpuidPatch&) = delete;
    SimCpuidPatch& operator=(const SimCpuidPatch&) = delete;

    // Runs the live patches over an answer (innermost last).
    static void apply(unsigned os, unsigned leaf, unsigned subleaf, CPUID::Registers* answer);

private:
    Fn fn;
    SimCpuidPatch* previous;
};
