/*
 * Picks the thread-0 and thread-1 power kernels for a generation, test, level and switches by
 * scanning a fixed table in order. The matching row's pattern is expanded with the level, and both
 * kernels are looked up by name. When no row matches, the kind of failure is chosen from the
 * generation and the test. kernelGenOf folds a sampler's model checks into the four generations.
 * planPackage pairs each placed thread with the kernel of its slot.
 */
#include "kernel_choice.h"

#include "cpuutil.h"

namespace {

// Which power levels a row accepts. Tests 1, 2 and 7 ignore the level.
enum class Levels { Any, Low, Top, All };  // Low 50..90, Top 100, All 50..100
// Gives whether a row needs its flag off, on, or either; it is used for both nopvp and smt.
enum class Switch { Any, Off, On };

struct Row {
    KernelGen gen;
    int firstTest, lastTest;
    Levels levels;
    Switch nopvp;
    Switch smt;
    int avx;              // 0: any; else the Pmax.app level the row is for
    const char* pattern;  // '%' stands for the power level
};

constexpr KernelGen NDL = KernelGen::NDL, NDL_D = KernelGen::NDL_D, QRV = KernelGen::QRV,
                    CVT = KernelGen::CVT;
constexpr Levels ANY = Levels::Any, LOW = Levels::Low, TOP = Levels::Top, ALL = Levels::All;
constexpr Switch X = Switch::Any, OFF = Switch::Off, ON = Switch::On;

// First matching row wins.
const Row kRows[] = {
    // gen    tests  levels nopvp smt avx  kernel (t0)
    {NDL, 1, 2, ANY, OFF, X, 0, "ndl_avx128_smt_pvp_t0_tdp"},
    {NDL, 1, 2, ANY, ON, X, 0, "ndl_avx128_smt_nopvp_t0_100"},
    {NDL, 3, 3, LOW, X, X, 0, "ndl_avx128_smt_pvp_t0_%"},
    {NDL, 3, 3, TOP, OFF, X, 0, "ndl_avx128_smt_pvp_t0_100"},
    {NDL, 3, 3, TOP, ON, X, 0, "qrv_avx128_smt_nopvp_t0_100"},
    {NDL, 4, 4, LOW, X, X, 0, "ndl_avx256_smt_pvp_t0_%"},
    {NDL, 4, 4, TOP, OFF, X, 0, "ndl_avx256_smt_pvp_t0_100"},
    {NDL, 4, 4, TOP, ON, X, 0, "ndl_avx256_smt_nopvp_t0_100"},
    {NDL, 5, 6, LOW, X, X, 0, "ndl_avx512_smt_pvp_t0_%"},
    {NDL, 5, 6, TOP, OFF, X, 0, "ndl_avx512_smt_pvp_2fma_t0_100"},
    {NDL, 5, 6, TOP, ON, X, 0, "ndl_avx512_smt_nopvp_t0_100"},
    {NDL, 7, 7, ANY, X, X, 1, "ndl_avx128_smt_pvp_t0_tdp"},
    {NDL, 7, 7, ANY, X, X, 2, "ndl_avx256_smt_pvp_t0_pmaxapp"},
    {NDL, 7, 7, ANY, X, X, 3, "ndl_avx512_smt_pvp_2fma_t0_pmaxapp"},

    {NDL_D, 1, 2, ANY, X, X, 0, "ndl_d_avx128_smt_pvp_t0_tdp"},
    {NDL_D, 3, 3, ALL, X, X, 0, "ndl_d_avx128_smt_pvp_t0_%"},
    {NDL_D, 4, 4, ALL, X, X, 0, "ndl_d_avx256_smt_pvp_t0_%"},
    {NDL_D, 5, 6, ALL, X, X, 0, "ndl_d_avx512_smt_pvp_t0_%"},

    {CVT, 1, 2, ANY, X, ON, 0, "cvt_avx128_smt_pvp_t0_tdp"},
    {CVT, 1, 2, ANY, X, OFF, 0, "cvt_avx128_st_t0_tdp"},
    {CVT, 3, 3, ALL, X, ON, 0, "cvt_avx128_smt_pvp_t0_%"},
    {CVT, 3, 3, ALL, X, OFF, 0, "cvt_avx128_st_t0_%"},
    {CVT, 4, 4, LOW, X, X, 0, "cvt_avx256_smt_pvp_t0_%"},
    {CVT, 4, 4, TOP, X, ON, 0, "cvt_avx256_smt_pvp_t0_100"},
    {CVT, 4, 4, TOP, X, OFF, 0, "cvt_avx256_st_t0_100"},
    {CVT, 5, 6, ALL, X, X, 0, "cvt_avx512_smt_pvp_t0_%"},
    {CVT, 7, 7, ANY, X, X, 1, "cvt_avx128_smt_pvp_t0_tdp"},
    {CVT, 7, 7, ANY, X, X, 2, "cvt_avx256_smt_pvp_t0_tdp"},
    {CVT, 7, 7, ANY, X, X, 3, "cvt_avx512_smt_pvp_t0_tdp"},

    {QRV, 3, 3, TOP, X, X, 0, "qrv_avx128_smt_nopvp_t0_100"},
};

// Only 50, 60, 70, 80, 90 and 100 pass; 55 and 110 fail.
bool validLevel(unsigned level) { return level >= 50 && level <= 100 && level % 10 == 0; }

bool levelMatches(Levels levels, unsigned level) {
    switch (levels) {
    case Levels::Any: return true;
    // Low leaves out 100, so one test splits into level rows and 100 rows: NDL test 4 at 80 gives
    // "ndl_avx256_smt_pvp_t0_80".
    case Levels::Low: return validLevel(level) && level < 100;
    case Levels::Top: return level == 100;
    case Levels::All: return validLevel(level);
    }
    return false;
}

// On matches only a true flag, Off only a false one.
bool switchMatches(Switch s, bool on) { return s == Switch::Any || (s == Switch::On) == on; }

std::string expand(const char* pattern, unsigned level) {
    std::string name = pattern;
    size_t at = name.find('%');
    // Only the first '%' is replaced; a name without one, such as the _tdp and _100 names, comes
    // back unchanged.
    if (at != std::string::npos) name.replace(at, 1, std::to_string(level));
    return name;
}

// The power-level error of a generation and test (tests 3 to 6).
const char* levelMessage(KernelGen gen, int test) {
    if (gen != KernelGen::CVT) return "Invalid core power level.";
    if (test == 3) return "Invalid KQ/SSE power level.";
    if (test == 4) return "Invalid AVX2 power level.";
    return "Invalid AVX-512 power level.";
}

KernelChoice failure(ChoiceStatus status, std::string message) {
    KernelChoice c;
    c.status = status;
    c.message = std::move(message);
    return c;
}

}  // namespace

// Turns the '0' of the first "_t0_" into '1', so "..._t0_80" becomes "..._t1_80"; the result is
// empty when there is no "_t0_".
std::string partnerName(const std::string& t0Name) {
    size_t at = t0Name.find("_t0_");
    if (at == std::string::npos) return "";
    std::string name = t0Name;
    name[at + 2] = '1';
    return name;
}

// A test outside 1..7 is refused before the table is read.
KernelChoice chooseKernels(KernelGen gen, int test, unsigned level, bool smt, bool nopvp, int avx) {
    if (test < 1 || test > 7)
        return failure(ChoiceStatus::InvalidTest, "Invalid test number  " + std::to_string(test) + "\n");
    for (const Row& row : kRows) {
        if (row.gen != gen || test < row.firstTest || test > row.lastTest) continue;
        if (!levelMatches(row.levels, level) || !switchMatches(row.nopvp, nopvp) ||
            !switchMatches(row.smt, smt))
            continue;
        // A zero avx in the row accepts any avx; otherwise it must equal the argument.
        if (row.avx != 0 && row.avx != avx) continue;
        KernelChoice c;
        const std::string name = expand(row.pattern, level);
        // The first matching row decides even when its kernel is absent: the result is then
        // NotImplemented, and later rows are never tried.
        c.t0 = findKernel(name.c_str());
        const std::string partner = partnerName(name);
        // The single-thread kernels have no partner: slot 1 gets nothing.
        if (!partner.empty() && name.find("_st_") == std::string::npos) c.t1 = findKernel(partner.c_str());
        // Only thread 0 decides the status, so a missing partner still counts as Ok.
        c.status = c.t0 ? ChoiceStatus::Ok : ChoiceStatus::NotImplemented;
        if (!c.t0) c.message = "*** TEST IS NOT IMPLEMENTED ***\n";
        return c;
    }
    // QRV has only a test-3 row at level 100, and NDL_D has no test-7 rows, so any miss for these
    // is reported as not implemented.
    if (gen == KernelGen::QRV || (gen == KernelGen::NDL_D && test == 7))
        return failure(ChoiceStatus::NotImplemented, "*** TEST IS NOT IMPLEMENTED ***\n");
    // For NDL and CVT, the only test-7 miss is an avx other than 1, 2 or 3.
    if (test == 7)
        return failure(ChoiceStatus::InvalidAvx, "Pmax.app: Invalid avx level " + std::to_string(avx) + "\n");
    // Here tests 3 to 6 miss on the level alone; for example, NDL test 4 at level 75 matches
    // neither Low nor Top.
    return failure(ChoiceStatus::InvalidLevel, levelMessage(gen, test));
}

bool kernelGenOf(const CPUUtil& sampler, KernelGen* gen) {
    // The first model check that holds wins. Five checks map to CVT, and any other model returns
    // false with *gen untouched.
    if (sampler.isNDL())
        *gen = KernelGen::NDL;
    else if (sampler.isNDL_D())
        *gen = KernelGen::NDL_D;
    else if (sampler.isQRV())
        *gen = KernelGen::QRV;
    else if (sampler.isCVT() || sampler.isCVT_FPGA() || sampler.isCVT_D() || sampler.isUMB() ||
             sampler.isFMT())
        *gen = KernelGen::CVT;
    else
        return false;
    return true;
}

std::vector<KernelLaunch> planPackage(const KernelChoice& choice, unsigned threadCount, bool smt,
                                      uint64_t coreMask, uint64_t threadMask) {
    std::vector<KernelLaunch> plan;
    for (const ThreadPlace& p : placeThreads(threadCount, smt, coreMask, threadMask)) {
        // With smt, slot-1 threads take the partner kernel and every other thread takes the
        // thread-0 kernel. A place whose kernel is null is left out, so there can be fewer
        // launches than threads.
        const KernelInfo* kernel = smt && p.slot == 1 ? choice.t1 : choice.t0;
        if (kernel) plan.push_back({p, kernel});
    }
    return plan;
}
