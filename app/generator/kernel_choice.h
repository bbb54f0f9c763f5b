#pragma once
// Which power kernel pair a processor test runs, decided once per launch round from the
// test number, the processor generation, the power level, package 0's SMT state, the
// nopvp switch and the Pmax.app vector-width level. Pure: no output, no launch.
#include <string>

#include "kernel_table.h"

enum class KernelGen { NDL, NDL_D, QRV, CVT };

enum class ChoiceStatus {
    Ok,
    InvalidLevel,    // message: the power-level error, logged without a line end
    InvalidAvx,      // message: the Pmax.app line, straight to standard output
    InvalidTest,     // message: the test-number line, straight to standard output
    NotImplemented,  // message: the not-implemented line; the run ends with status 1
};

struct KernelChoice {
    ChoiceStatus status = ChoiceStatus::InvalidTest;
    const KernelInfo* t0 = nullptr;  // slot 0 (or the only slot with SMT off)
    const KernelInfo* t1 = nullptr;  // slot 1; null when the chosen kernel has no partner
    std::string message;             // empty when status is Ok
};

KernelChoice chooseKernels(KernelGen gen, int test, unsigned level, bool smt, bool nopvp, int avx);

// The t1 partner's name of a t0 kernel name ("" when the name has no "_t0_").
std::string partnerName(const std::string& t0Name);
