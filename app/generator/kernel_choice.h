#pragma once
// Which power kernel pair a processor test runs, decided once per launch round from the
// test number, the processor generation, the power level, package 0's SMT state, the
// nopvp switch and the Pmax.app vector-width level. Pure: no output, no launch.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_table.h"
#include "placement.h"

class CPUUtil;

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

// The kernel family of a package's processor; false for a processor outside them.
bool kernelGenOf(const CPUUtil& sampler, KernelGen* gen);

// One workload process of a processor test: where it goes and what it runs.
struct KernelLaunch {
    ThreadPlace place;
    const KernelInfo* kernel;
};
// The launches of one package in ordinal order: the selected slots (placeThreads), slot 1
// running the t1 kernel with SMT on, everything else the t0 kernel. A slot for which no
// kernel was chosen (slot 1 beside a single-thread kernel) is left out.
std::vector<KernelLaunch> planPackage(const KernelChoice& choice, unsigned threadCount, bool smt,
                                      uint64_t coreMask, uint64_t threadMask);

// The t1 partner's name of a t0 kernel name ("" when the name has no "_t0_").
std::string partnerName(const std::string& t0Name);
