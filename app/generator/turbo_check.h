#pragma once
// The turbo check's parts that need no hardware: the kernels of an instruction type, the
// steps of one package (which kernel runs on which logical-thread ordinal), the frequency
// reading of a step, and the table's header and rows. Pure.
#include <string>
#include <vector>

#include "kernel_table.h"

struct CPUExtSamples;

// The Instr column: 1 "KQ/SSE", 2 "AVX2", 3 "AVX-512"; "" for any other type.
std::string turboTypeText(int type);

struct TurboKernels {
    const KernelInfo* t0 = nullptr;
    const KernelInfo* t1 = nullptr;     // null: slot 1 stays idle
    const KernelInfo* light = nullptr;  // null: no light kernel for the type
    unsigned lightAbove = 0;            // the light kernel runs on cores above this one
};
// The kernels of a type for the ndl family (NDL and NDL_D) or the cvt family; all null
// for a type outside 1 to 3.
TurboKernels turboKernels(bool ndlFamily, int type);

struct TurboLaunch {
    unsigned ordinal;  // the package's logical-thread ordinal
    unsigned core;
    unsigned slot;  // the slot whose kernel arguments the kernel gets
    const KernelInfo* kernel;
};
struct TurboStep {
    unsigned threads;  // logical processors the step covers (k)
    unsigned cores;    // loaded cores
    std::vector<TurboLaunch> launches;
};
// The steps of one package: one more core per step, or one step of every logical processor
// with allcore. The light kernel replaces t0 only with SMT on a package whose own sampler
// reports NDL, and never for type 1 (it has none). No steps when a core needs more logical
// processors than the package has.
std::vector<TurboStep> turboSteps(const TurboKernels& kernels, unsigned threadCount, bool smt, bool allcore,
                                  bool packageNDL);

// CFreq(act) of a step covering k logical processors, in GHz rounded half up to 0.1: it
// reads logical processors 0 and 1 of the package only (one reading per loaded position
// that has a kernel), not each loaded core. 0 without a reading.
double turboMeasuredGHz(const TurboKernels& kernels, unsigned k, bool smt, const CPUExtSamples& samples);
// CFreq(exp): the turbo ratio of the active-core count, or the maximum non-turbo ratio with
// turbo off, times the bus frequency, in GHz.
double turboExpectedGHz(bool turbo, unsigned turboRatio, unsigned nonTurboRatio, double busHz);
// Mean voltage of cores 0 to cores - 1 (the per-core records); 0 for no core.
double turboMeanVoltage(const CPUExtSamples& samples, unsigned cores);

struct TurboRow {
    std::string instr;
    unsigned pkg = 0;
    unsigned cores = 0;
    double actualGHz = 0, expectedGHz = 0, uncoreGHz = 0;
    double power = 0, tdp = 0;
    int temperature = 0;
    double volt = 0;
    bool showUVolt = false;  // NDL packages only
    double uvolt = 0;
};
// The column names at the table's widths, with a line end.
std::string turboHeader(bool showUVolt);
// One row at the same widths, with a line end.
std::string turboRow(const TurboRow& row);
