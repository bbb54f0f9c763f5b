/*
 * Plans and reports the turbo check without touching hardware. turboKernels looks up a type's
 * kernels by name, and turboSteps turns them into per-step launch lists using placeOf's core and
 * slot. The frequency and voltage helpers reduce a step's samples to the numbers that turboRow
 * formats. Header and rows share kColumns, so every cell is padded to the same width and the
 * columns line up.
 */
#include "turbo_check.h"

#include <cmath>

#include "cpusamples.h"
#include "number_format.h"
#include "thread_place.h"

namespace {

// A column's header text and its minimum width in characters; a longer cell is kept whole and
// shifts the rest of the line.
struct Column {
    const char* name;
    int width;
};
// Instr, CPU, #Cores, CFreq(act), CFreq(exp), UFreq, Power, TDP, Temp, Volt, UVolt.
const Column kColumns[] = {{"Instr", 7},
                           {"CPU", 3},
                           {"#Cores", 6},
                           {"CFreq(act)", 10},
                           // clang-format off
                           {"CFreq(exp)", 10}, {"UFreq", 5}, {"Power", 5}, {"TDP", 4},
                           {"Temp", 4},   {"Volt", 5},  {"UVolt", 5}};
// clang-format on
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// Left-aligned and padded to each column's width, one blank between fields.
std::string joinCells(const std::vector<std::string>& cells) {
    std::string line;
    // Cells past kColumnCount are dropped, and fewer cells (the header without UVolt) simply end
    // the line earlier.
    for (size_t i = 0; i < cells.size() && i < kColumnCount; ++i) {
        if (i) line += ' ';
        line += cells[i];
        // The last cell is padded too, so a line can end in blanks before its line end; "0" under
        // CPU gets two blanks.
        if (int(cells[i].size()) < kColumns[i].width)
            line.append(size_t(kColumns[i].width) - cells[i].size(), ' ');
    }
    return line + "\n";
}

double frequencyOf(const CPUExtSamples& samples, unsigned ordinal) {
    const CPUSamples* s = samples.at(ordinal);
    // A missing sample reads as 0 Hz and still counts as a reading in turboMeasuredGHz's mean.
    return s ? s->frequency.value : 0.0;
}

}  // namespace

std::string turboTypeText(int type) {
    static const char* const texts[] = {"KQ/SSE", "AVX2", "AVX-512"};
    return type >= 1 && type <= 3 ? texts[type - 1] : "";
}

TurboKernels turboKernels(bool ndlFamily, int type) {
    struct Names {
        const char* t0;
        const char* t1;
        const char* light;
        unsigned lightAbove;
    };
    static const Names ndl[] = {
        {"ndl_avx128_smt_pvp_t0_turbo", nullptr, nullptr, 0},
        {"ndl_avx256_smt_pvp_t0_turbo", nullptr, "ndl_avx256_smt_pvp_light_turbo", 3},
        {"ndl_avx512_smt_pvp_t0_turbo", nullptr, "ndl_avx512_smt_pvp_light_turbo", 1}};
    static const Names cvt[] = {{"cvt_avx128_smt_pvp_t0_turbo", "cvt_avx128_smt_pvp_t1_turbo", nullptr, 0},
                                {"cvt_avx256_smt_pvp_t0_turbo", "cvt_avx256_smt_pvp_t1_turbo", nullptr, 0},
                                {"cvt_avx512_smt_pvp_t0_turbo", "cvt_avx512_smt_pvp_t1_turbo", nullptr, 0}};
    TurboKernels k;
    if (type < 1 || type > 3) return k;
    // Type 2 with ndlFamily picks the AVX2 row: no t1, so slot 1 stays idle, and the light kernel
    // on cores above 3.
    const Names& n = (ndlFamily ? ndl : cvt)[type - 1];
    k.t0 = findKernel(n.t0);
    k.t1 = n.t1 ? findKernel(n.t1) : nullptr;
    k.light = n.light ? findKernel(n.light) : nullptr;
    k.lightAbove = n.lightAbove;
    return k;
}

std::vector<TurboStep> turboSteps(const TurboKernels& kernels, unsigned threadCount, bool smt, bool allcore,
                                  bool packageNDL) {
    std::vector<TurboStep> steps;
    // k grows by one core's worth of logical processors per step: if slotsPerCore gives 2,
    // threadCount 8 yields k = 2, 4, 6, 8, for 1 to 4 cores.
    const unsigned step = slotsPerCore(smt);  // one more core per step
    // With allcore, k starts at threadCount and the break makes it the only step. A trailing
    // partial core, or a step larger than threadCount, is never reached.
    for (unsigned k = allcore ? threadCount : step; k <= threadCount; k += step) {
        TurboStep s{k, k / step, {}};
        for (unsigned j = 0; j < k; ++j) {
            const ThreadPlace p = placeOf(j, smt);
            const KernelInfo* kernel = p.slot == 0 ? kernels.t0 : kernels.t1;
            // Only slot-0 positions on cores numbered above lightAbove take the light kernel: with
            // lightAbove 3, cores 0 to 3 keep t0 and core 4 onward runs light.
            if (smt && p.slot == 0 && packageNDL && kernels.light && p.core > kernels.lightAbove)
                kernel = kernels.light;
            // A position without a kernel (slot 1 with no t1) is left out of launches but still
            // counted in threads and cores.
            if (kernel) s.launches.push_back({j, p.core, p.slot, kernel});
        }
        steps.push_back(s);
        if (allcore) break;
    }
    return steps;
}

double turboMeasuredGHz(const TurboKernels& kernels, unsigned k, bool smt, const CPUExtSamples& samples) {
    double sum = 0;
    unsigned readings = 0;
    for (unsigned j = 0; j < k; ++j) {
        // Without SMT, ordinal 1 stands for the slot-1 position and the loop stops after it. With
        // SMT, placeOf decides, but only the samples of ordinals 0 and 1 are ever read.
        const bool slot1 = smt ? placeOf(j, smt).slot == 1 : j == 1;
        if (!smt && j > 1) break;
        if ((slot1 && kernels.t1) || (!slot1 && kernels.t0)) {
            // Each qualifying position adds ordinal 0's or 1's reading again, so the mean weights
            // the two by how many such positions the step has.
            sum += frequencyOf(samples, slot1 ? 1 : 0);
            ++readings;
        }
    }
    const double ghz = readings ? sum / readings / 1e9 : 0.0;
    // Rounds half up to one decimal: 2.36 GHz gives floor(24.1) / 10 = 2.4.
    return std::floor(ghz * 10 + 0.5) / 10;
}

double turboExpectedGHz(bool turbo, unsigned turboRatio, unsigned nonTurboRatio, double busHz) {
    // Example: ratio 36 on a 100 MHz bus gives 36 * 100 / 1000 = 3.6 GHz.
    return (turbo ? turboRatio : nonTurboRatio) * (busHz / 1e6) / 1000;
}

double turboMeanVoltage(const CPUExtSamples& samples, unsigned cores) {
    if (cores == 0) return 0.0;
    double sum = 0;
    for (unsigned c = 0; c < cores; ++c)
        if (const CPUSamples* s = samples.at(c)) sum += s->voltage.value;
    return sum / cores;
}

std::string turboHeader(bool showUVolt) {
    std::vector<std::string> cells;
    // Without UVolt the last column is left out, leaving ten names.
    for (size_t i = 0; i < kColumnCount - (showUVolt ? 0 : 1); ++i) cells.push_back(kColumns[i].name);
    return joinCells(cells);
}

std::string turboRow(const TurboRow& r) {
    // Cells follow kColumns' order: temperature as an integer, TDP without decimals, and voltages
    // to three places.
    std::vector<std::string> cells = {r.instr,
                                      std::to_string(r.pkg),
                                      std::to_string(r.cores),
                                      numfmt::fixed(r.actualGHz, 1),
                                      numfmt::fixed(r.expectedGHz, 1),
                                      numfmt::fixed(r.uncoreGHz, 1),
                                      numfmt::fixed(r.power, 1),
                                      numfmt::fixed(r.tdp, 0),
                                      std::to_string(r.temperature),
                                      numfmt::fixed(r.volt, 3)};
    if (r.showUVolt) cells.push_back(numfmt::fixed(r.uvolt, 3));
    return joinCells(cells);
}
