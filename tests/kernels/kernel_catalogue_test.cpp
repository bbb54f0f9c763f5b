// The whole catalogue: every kernel of the kernel list (written out here, not read from
// kernels/kernel_list.def) exists, is named by the kernel grammar, and exactly the listed
// ones wait at the start word.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel_table.h"
#include "text_pattern.h"

namespace {

// The 149 kernels: cvt smt at three widths, cvt single-thread, qrv, ndl, ndl_d.
std::vector<std::string> listedNames() {
    // The three nested loops give 3 widths × 2 slots × 8 levels = 48 cvt smt names, in width,
    // slot, level order.
    std::vector<std::string> names;
    for (const char* width : {"128", "256", "512"})
        for (const char* slot : {"t0", "t1"})
            for (const char* level : {"100", "90", "80", "70", "60", "50", "tdp", "turbo"})
                names.push_back(std::string("cvt_avx") + width + "_smt_pvp_" + slot + "_" + level);
    // The remaining 101 names are written out: 8 cvt single-thread, 2 qrv, 53 ndl and 38 ndl_d,
    // giving 149 with the generated 48.
    const char* const others[] = {
        "cvt_avx128_st_t0_50",
        "cvt_avx128_st_t0_60",
        "cvt_avx128_st_t0_70",
        "cvt_avx128_st_t0_80",
        "cvt_avx128_st_t0_90",
        "cvt_avx128_st_t0_100",
        "cvt_avx128_st_t0_tdp",
        "cvt_avx256_st_t0_100",
        "qrv_avx128_smt_nopvp_t0_100",
        "qrv_avx128_smt_nopvp_t1_100",
        "ndl_avx128_smt_pvp_t0_tdp",
        "ndl_avx128_smt_pvp_t1_tdp",
        "ndl_avx128_smt_pvp_t0_100",
        "ndl_avx128_smt_pvp_t1_100",
        "ndl_avx128_smt_pvp_t0_90",
        "ndl_avx128_smt_pvp_t1_90",
        "ndl_avx128_smt_pvp_t0_80",
        "ndl_avx128_smt_pvp_t1_80",
        "ndl_avx128_smt_pvp_t0_70",
        "ndl_avx128_smt_pvp_t1_70",
        "ndl_avx128_smt_pvp_t0_60",
        "ndl_avx128_smt_pvp_t1_60",
        "ndl_avx128_smt_pvp_t0_50",
        "ndl_avx128_smt_pvp_t1_50",
        "ndl_avx128_smt_pvp_t0_turbo",
        "ndl_avx256_smt_pvp_t0_100",
        "ndl_avx256_smt_pvp_t1_100",
        "ndl_avx256_smt_pvp_t0_90",
        "ndl_avx256_smt_pvp_t1_90",
        "ndl_avx256_smt_pvp_t0_80",
        "ndl_avx256_smt_pvp_t1_80",
        "ndl_avx256_smt_pvp_t0_70",
        "ndl_avx256_smt_pvp_t1_70",
        "ndl_avx256_smt_pvp_t0_60",
        "ndl_avx256_smt_pvp_t1_60",
        "ndl_avx256_smt_pvp_t0_50",
        "ndl_avx256_smt_pvp_t1_50",
        "ndl_avx256_smt_pvp_t0_pmaxapp",
        "ndl_avx256_smt_pvp_t1_pmaxapp",
        "ndl_avx256_smt_pvp_t0_turbo",
        "ndl_avx256_smt_pvp_light_turbo",
        "ndl_avx512_smt_pvp_t0_90",
        "ndl_avx512_smt_pvp_t1_90",
        "ndl_avx512_smt_pvp_t0_80",
        "ndl_avx512_smt_pvp_t1_80",
        "ndl_avx512_smt_pvp_t0_70",
        "ndl_avx512_smt_pvp_t1_70",
        "ndl_avx512_smt_pvp_t0_60",
        "ndl_avx512_smt_pvp_t1_60",
        "ndl_avx512_smt_pvp_t0_50",
        "ndl_avx512_smt_pvp_t1_50",
        "ndl_avx512_smt_pvp_t0_turbo",
        "ndl_avx512_smt_pvp_light_turbo",
        "ndl_avx128_smt_nopvp_t0_100",
        "ndl_avx128_smt_nopvp_t1_100",
        "ndl_avx256_smt_nopvp_t0_100",
        "ndl_avx256_smt_nopvp_t1_100",
        "ndl_avx512_smt_nopvp_t0_100",
        "ndl_avx512_smt_nopvp_t1_100",
        "ndl_avx512_smt_pvp_2fma_t0_100",
        "ndl_avx512_smt_pvp_2fma_t1_100",
        "ndl_avx512_smt_pvp_2fma_t0_pmaxapp",
        "ndl_avx512_smt_pvp_2fma_t1_pmaxapp",
        "ndl_d_avx128_smt_pvp_t0_100",
        "ndl_d_avx128_smt_pvp_t0_90",
        "ndl_d_avx128_smt_pvp_t0_80",
        "ndl_d_avx128_smt_pvp_t0_70",
        "ndl_d_avx128_smt_pvp_t0_60",
        "ndl_d_avx128_smt_pvp_t0_50",
        "ndl_d_avx128_smt_pvp_t0_tdp",
        "ndl_d_avx128_smt_pvp_t1_100",
        "ndl_d_avx128_smt_pvp_t1_90",
        "ndl_d_avx128_smt_pvp_t1_80",
        "ndl_d_avx128_smt_pvp_t1_70",
        "ndl_d_avx128_smt_pvp_t1_60",
        "ndl_d_avx128_smt_pvp_t1_50",
        "ndl_d_avx128_smt_pvp_t1_tdp",
        "ndl_d_avx256_smt_pvp_t0_100",
        "ndl_d_avx256_smt_pvp_t0_90",
        "ndl_d_avx256_smt_pvp_t0_80",
        "ndl_d_avx256_smt_pvp_t0_70",
        "ndl_d_avx256_smt_pvp_t0_60",
        "ndl_d_avx256_smt_pvp_t0_50",
        "ndl_d_avx256_smt_pvp_t1_100",
        "ndl_d_avx256_smt_pvp_t1_90",
        "ndl_d_avx256_smt_pvp_t1_80",
        "ndl_d_avx256_smt_pvp_t1_70",
        "ndl_d_avx256_smt_pvp_t1_60",
        "ndl_d_avx256_smt_pvp_t1_50",
        "ndl_d_avx512_smt_pvp_t0_100",
        "ndl_d_avx512_smt_pvp_t0_90",
        "ndl_d_avx512_smt_pvp_t0_80",
        "ndl_d_avx512_smt_pvp_t0_70",
        "ndl_d_avx512_smt_pvp_t0_60",
        "ndl_d_avx512_smt_pvp_t0_50",
        "ndl_d_avx512_smt_pvp_t1_100",
        "ndl_d_avx512_smt_pvp_t1_90",
        "ndl_d_avx512_smt_pvp_t1_80",
        "ndl_d_avx512_smt_pvp_t1_70",
        "ndl_d_avx512_smt_pvp_t1_60",
        "ndl_d_avx512_smt_pvp_t1_50",
    };
    // Nothing removes duplicates here; the catalogue test compares the size of the list with the
    // size of its set to find them.
    names.insert(names.end(), std::begin(others), std::end(others));
    return names;
}

// The kernels with a start barrier, and no others.
const std::set<std::string> kBarrier = {
    "ndl_avx128_smt_pvp_t0_tdp",
    "ndl_avx128_smt_pvp_t1_tdp",
    "ndl_avx256_smt_pvp_t0_pmaxapp",
    "ndl_avx256_smt_pvp_t1_pmaxapp",
    "ndl_avx512_smt_nopvp_t1_100",
    "ndl_avx512_smt_pvp_2fma_t0_100",
    "ndl_avx512_smt_pvp_2fma_t0_pmaxapp",
    "ndl_avx512_smt_pvp_2fma_t1_100",
    "ndl_avx512_smt_pvp_2fma_t1_pmaxapp",
    "ndl_d_avx512_smt_pvp_t0_100",
    "ndl_d_avx512_smt_pvp_t1_100",
    "cvt_avx128_smt_pvp_t0_100",
    "cvt_avx128_smt_pvp_t0_tdp",
    "cvt_avx128_smt_pvp_t1_100",
    "cvt_avx128_smt_pvp_t1_tdp",
    "cvt_avx128_st_t0_100",
    "cvt_avx128_st_t0_tdp",
    "cvt_avx256_smt_pvp_t0_100",
    "cvt_avx256_smt_pvp_t0_tdp",
    "cvt_avx256_smt_pvp_t1_100",
    "cvt_avx256_smt_pvp_t1_tdp",
    "cvt_avx256_st_t0_100",
    "cvt_avx512_smt_pvp_t0_100",
    "cvt_avx512_smt_pvp_t0_tdp",
    "cvt_avx512_smt_pvp_t1_100",
    "cvt_avx512_smt_pvp_t1_tdp",
};

// If a name were listed twice, the vector would still count 149 while the set fell below it. Every
// barrier name must also be one of the listed names, so a misspelled kBarrier entry fails here.
TEST(KernelCatalogue, KernelListHas149NamesAnd26Barriers) {
    std::vector<std::string> names = listedNames();
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(names.size(), 149u);
    EXPECT_EQ(unique.size(), 149u);
    EXPECT_EQ(kBarrier.size(), 26u);
    for (const std::string& b : kBarrier) EXPECT_EQ(unique.count(b), 1u) << b;
}

TEST(KernelCatalogue, EveryEntryIsAListedKernelNamedByTheGrammarWithItsBarrier) {
    // family, width, smt with variant or st, slot, level; light only with turbo
    const std::string grammar(
        "(ndl|ndl_d|cvt|qrv)_avx(128|256|512)_(smt_(pvp|nopvp|pvp_2fma)|st)_"
        "((t0|t1)_(50|60|70|80|90|100|tdp|turbo|pmaxapp)|light_turbo)");
    // known answers whether a table name is listed at all, while seen catches the same name
    // appearing twice in the table.
    std::vector<std::string> listed = listedNames();
    std::set<std::string> known(listed.begin(), listed.end()), seen;
    // Entry points are kept in a set so that a second kernel with the same entry makes insert
    // return false.
    std::set<KernelEntry> entries;
    // Walks the table returned by kernelTable() for kernelCount() entries.
    for (std::size_t i = 0; i < kernelCount(); ++i) {
        const KernelInfo& k = kernelTable()[i];
        EXPECT_TRUE(textpattern::matches(k.name, grammar)) << k.name;
        EXPECT_EQ(known.count(k.name), 1u) << k.name << " is not in the kernel list";
        EXPECT_TRUE(seen.insert(k.name).second) << k.name << " listed twice";
        EXPECT_NE(k.entry, nullptr) << k.name;
        EXPECT_TRUE(entries.insert(k.entry).second) << k.name << " shares its entry point";
        // The barrier flag must match membership in kBarrier exactly: a kernel outside the set
        // with the flag set fails, and so does a kernel in the set without it.
        EXPECT_EQ(k.barrier, kBarrier.count(k.name) == 1) << k.name;
    }
}

// Every listed name must resolve through findKernel. The count of 149, together with the earlier
// check that each table entry is listed and unique, also means the table holds no name beyond the
// list.
TEST(KernelCatalogue, All149EntryPointsExist) {
    for (const std::string& name : listedNames())
        EXPECT_NE(findKernel(name.c_str()), nullptr) << name << " has no entry point";
    EXPECT_EQ(kernelCount(), 149u);
}

}  // namespace
