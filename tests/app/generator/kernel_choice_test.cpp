// Kernel selection: the catalogue's table over generation, test, level, SMT, nopvp and the
// Pmax.app width, every error, and properties of every kernel it can choose.
#include <gtest/gtest.h>

#include <string>

#include "kernel_choice.h"

namespace {

// These aliases keep each row of kCases on one readable line.
constexpr KernelGen NDL = KernelGen::NDL, NDL_D = KernelGen::NDL_D, QRV = KernelGen::QRV,
                    CVT = KernelGen::CVT;
// The status aliases match the generator enum aliases above, so a row reads as inputs followed by
// the expected outcome.
constexpr ChoiceStatus OK = ChoiceStatus::Ok, LEVEL = ChoiceStatus::InvalidLevel,
                       AVX = ChoiceStatus::InvalidAvx, TEST = ChoiceStatus::InvalidTest,
                       NOTIMPL = ChoiceStatus::NotImplemented;

// Each row holds the six arguments passed to chooseKernels, then the expected outcome. On Ok,
// expected is compared with the t0 kernel's name. On any other status it is compared with the
// message, and neither kernel may be set.
struct Case {
    KernelGen gen;
    int test;
    unsigned level;
    bool smt;
    bool nopvp;
    int avx;
    ChoiceStatus status;
    const char* expected;  // the t0 kernel, or the message
};

// NDL_D test 7 and every QRV case other than test 3 at level 100 share this message. Unlike the
// power-level messages, it ends with a newline.
const char* const kNotImpl = "*** TEST IS NOT IMPLEMENTED ***\n";

// The rows capture uneven rules. NDL test 3 at 100 with nopvp picks a qrv kernel. For test 7, avx
// widths 1, 2 and 3 map to avx128, avx256 and avx512, and 0, 4 or -1 are rejected. On CVT, test 7
// at width 2 picks an SMT kernel even with SMT off.
const Case kCases[] = {
    // NDL: nopvp matters, SMT does not.
    {NDL, 1, 77, true, false, 1, OK, "ndl_avx128_smt_pvp_t0_tdp"},
    {NDL, 2, 100, false, false, 1, OK, "ndl_avx128_smt_pvp_t0_tdp"},
    {NDL, 1, 100, true, true, 1, OK, "ndl_avx128_smt_nopvp_t0_100"},
    {NDL, 3, 50, true, false, 1, OK, "ndl_avx128_smt_pvp_t0_50"},
    {NDL, 3, 90, true, true, 1, OK, "ndl_avx128_smt_pvp_t0_90"},
    {NDL, 3, 100, true, false, 1, OK, "ndl_avx128_smt_pvp_t0_100"},
    {NDL, 3, 100, true, true, 1, OK, "qrv_avx128_smt_nopvp_t0_100"},
    {NDL, 4, 70, false, false, 1, OK, "ndl_avx256_smt_pvp_t0_70"},
    {NDL, 4, 100, true, false, 1, OK, "ndl_avx256_smt_pvp_t0_100"},
    {NDL, 4, 100, true, true, 1, OK, "ndl_avx256_smt_nopvp_t0_100"},
    {NDL, 5, 60, true, false, 1, OK, "ndl_avx512_smt_pvp_t0_60"},
    {NDL, 6, 80, true, true, 1, OK, "ndl_avx512_smt_pvp_t0_80"},
    {NDL, 5, 100, true, false, 1, OK, "ndl_avx512_smt_pvp_2fma_t0_100"},
    {NDL, 6, 100, true, true, 1, OK, "ndl_avx512_smt_nopvp_t0_100"},
    {NDL, 7, 55, true, false, 1, OK, "ndl_avx128_smt_pvp_t0_tdp"},
    {NDL, 7, 100, true, true, 2, OK, "ndl_avx256_smt_pvp_t0_pmaxapp"},
    {NDL, 7, 100, false, false, 3, OK, "ndl_avx512_smt_pvp_2fma_t0_pmaxapp"},
    {NDL, 3, 55, true, false, 1, LEVEL, "Invalid core power level."},
    {NDL, 4, 40, true, false, 1, LEVEL, "Invalid core power level."},
    {NDL, 5, 110, true, false, 1, LEVEL, "Invalid core power level."},
    {NDL, 6, 0, true, false, 1, LEVEL, "Invalid core power level."},
    {NDL, 7, 100, true, false, 0, AVX, "Pmax.app: Invalid avx level 0\n"},
    {NDL, 7, 100, true, false, 4, AVX, "Pmax.app: Invalid avx level 4\n"},
    // NDL_D: levels 50 to 100 everywhere, no Pmax.app.
    {NDL_D, 1, 0, true, true, 1, OK, "ndl_d_avx128_smt_pvp_t0_tdp"},
    {NDL_D, 3, 100, true, true, 1, OK, "ndl_d_avx128_smt_pvp_t0_100"},
    {NDL_D, 4, 50, false, false, 1, OK, "ndl_d_avx256_smt_pvp_t0_50"},
    {NDL_D, 6, 100, true, false, 1, OK, "ndl_d_avx512_smt_pvp_t0_100"},
    {NDL_D, 5, 70, true, false, 1, OK, "ndl_d_avx512_smt_pvp_t0_70"},
    {NDL_D, 4, 95, true, false, 1, LEVEL, "Invalid core power level."},
    {NDL_D, 7, 100, true, false, 1, NOTIMPL, kNotImpl},
    {NDL_D, 7, 100, true, false, 9, NOTIMPL, kNotImpl},
    // CVT family: SMT picks the single-thread kernels; nopvp does nothing.
    {CVT, 1, 100, true, true, 1, OK, "cvt_avx128_smt_pvp_t0_tdp"},
    {CVT, 2, 100, false, false, 1, OK, "cvt_avx128_st_t0_tdp"},
    {CVT, 3, 60, true, false, 1, OK, "cvt_avx128_smt_pvp_t0_60"},
    {CVT, 3, 100, false, false, 1, OK, "cvt_avx128_st_t0_100"},
    {CVT, 3, 50, false, true, 1, OK, "cvt_avx128_st_t0_50"},
    {CVT, 4, 80, false, false, 1, OK, "cvt_avx256_smt_pvp_t0_80"},
    {CVT, 4, 80, true, false, 1, OK, "cvt_avx256_smt_pvp_t0_80"},
    {CVT, 4, 100, true, false, 1, OK, "cvt_avx256_smt_pvp_t0_100"},
    {CVT, 4, 100, false, false, 1, OK, "cvt_avx256_st_t0_100"},
    {CVT, 5, 90, false, false, 1, OK, "cvt_avx512_smt_pvp_t0_90"},
    {CVT, 6, 100, true, true, 1, OK, "cvt_avx512_smt_pvp_t0_100"},
    {CVT, 7, 100, true, false, 1, OK, "cvt_avx128_smt_pvp_t0_tdp"},
    {CVT, 7, 100, false, false, 2, OK, "cvt_avx256_smt_pvp_t0_tdp"},
    {CVT, 7, 100, true, false, 3, OK, "cvt_avx512_smt_pvp_t0_tdp"},
    {CVT, 3, 45, true, false, 1, LEVEL, "Invalid KQ/SSE power level."},
    {CVT, 4, 101, false, false, 1, LEVEL, "Invalid AVX2 power level."},
    {CVT, 5, 0, true, false, 1, LEVEL, "Invalid AVX-512 power level."},
    {CVT, 6, 30, true, false, 1, LEVEL, "Invalid AVX-512 power level."},
    {CVT, 7, 100, true, false, -1, AVX, "Pmax.app: Invalid avx level -1\n"},
    // QRV: test 3 at 100 only.
    {QRV, 3, 100, true, false, 1, OK, "qrv_avx128_smt_nopvp_t0_100"},
    {QRV, 3, 100, true, true, 1, OK, "qrv_avx128_smt_nopvp_t0_100"},
    {QRV, 3, 90, true, false, 1, NOTIMPL, kNotImpl},
    {QRV, 3, 55, true, false, 1, NOTIMPL, kNotImpl},
    {QRV, 1, 100, true, false, 1, NOTIMPL, kNotImpl},
    {QRV, 5, 100, true, false, 1, NOTIMPL, kNotImpl},
    {QRV, 7, 100, true, false, 1, NOTIMPL, kNotImpl},
    // Test numbers outside 1 to 7.
    {CVT, 0, 100, true, false, 1, TEST, "Invalid test number  0\n"},
    {NDL, 8, 100, true, false, 1, TEST, "Invalid test number  8\n"},
    {QRV, 9, 100, true, false, 1, TEST, "Invalid test number  9\n"},
};

// For each row, status must match. An Ok row needs a t0 whose name matches and an empty message.
// An error row needs both kernel pointers null and the expected message.
TEST(KernelChoice, Table) {
    for (const Case& c : kCases) {
        // The loop gives no row index, so this trace labels any failure with the row's inputs. gen
        // prints as its underlying integer.
        SCOPED_TRACE(std::string("gen ") + std::to_string(int(c.gen)) + " test " + std::to_string(c.test) +
                     " level " + std::to_string(c.level) + " smt " + std::to_string(c.smt) + " nopvp " +
                     std::to_string(c.nopvp) + " avx " + std::to_string(c.avx));
        KernelChoice k = chooseKernels(c.gen, c.test, c.level, c.smt, c.nopvp, c.avx);
        EXPECT_EQ(k.status, c.status);
        if (c.status == OK) {
            // ASSERT returns from the whole test, so a null t0 also stops every later row from
            // being checked.
            ASSERT_NE(k.t0, nullptr);
            EXPECT_STREQ(k.t0->name, c.expected);
            EXPECT_EQ(k.message, "");
        } else {
            EXPECT_EQ(k.t0, nullptr);
            EXPECT_EQ(k.t1, nullptr);
            EXPECT_EQ(k.message, c.expected);
        }
    }
}

// Over every input the generator can pass: whatever is chosen exists, is a slot-0 kernel,
// and its slot-1 partner is its name with t1 (none for the single-thread kernels).
TEST(KernelChoice, EveryChosenKernelExistsWithItsPartner) {
    // Counting Ok results lets the final check show the sweep reached chosen kernels and did not
    // pass with nothing to check.
    int chosen = 0;
    // The sweep makes 4 generations × 7 tests × 23 levels (0 to 110 in steps of 5) × 2 × 2 × 5
    // widths = 12880 calls. Many of them are rejected and skipped.
    for (KernelGen gen : {NDL, NDL_D, QRV, CVT})
        for (int test = 1; test <= 7; ++test)
            for (unsigned level = 0; level <= 110; level += 5)
                for (bool smt : {false, true})
                    for (bool nopvp : {false, true})
                        for (int avx = 0; avx <= 4; ++avx) {
                            KernelChoice k = chooseKernels(gen, test, level, smt, nopvp, avx);
                            if (k.status != OK) continue;
                            ++chosen;
                            ASSERT_NE(k.t0, nullptr);
                            const std::string name = k.t0->name;
                            EXPECT_STREQ(k.t0->slot, "t0") << name;
                            // Pointer equality with the name lookup shows the chosen kernel is the
                            // catalogue's own entry for that name.
                            EXPECT_EQ(findKernel(name.c_str()), k.t0);
                            // A name containing "_st_" marks a single-thread kernel. It must have
                            // no partner and may only appear when smt is false.
                            if (name.find("_st_") != std::string::npos) {
                                EXPECT_EQ(k.t1, nullptr) << name;
                                EXPECT_FALSE(smt) << name << " chosen with SMT on";
                                continue;
                            }
                            ASSERT_NE(k.t1, nullptr) << name;
                            std::string twin = name;
                            // The partner is found by swapping the slot marker, for example
                            // cvt_avx512_smt_pvp_t0_80 becomes cvt_avx512_smt_pvp_t1_80.
                            twin.replace(twin.find("_t0_"), 4, "_t1_");
                            EXPECT_EQ(k.t1->name, twin);
                            EXPECT_STREQ(k.t1->slot, "t1");
                        }
    // The threshold is far below the 12880 calls, but it still needs the Ok cases to span many
    // generation and test combinations.
    EXPECT_GT(chosen, 1000);
}

// The peak-power tests (6 at the level the generator forces, 7 at every width) release
// their kernels with the start word: every kernel they can run waits for it. The nopvp
// switch is off in every run.
TEST(KernelChoice, PeakPowerKernelsWaitAtTheStartWord) {
    // Each pairing is a test number with the avx width passed for it. The width only selects a
    // kernel in test 7, as the table shows.
    struct Peak {
        int test;
        int avx;
    };
    // QRV is left out because its only implemented case is test 3. Level 100 and nopvp off are
    // fixed for every call.
    for (KernelGen gen : {NDL, NDL_D, CVT})
        for (Peak p : {Peak{6, 1}, Peak{7, 1}, Peak{7, 2}, Peak{7, 3}})
            for (bool smt : {false, true}) {
                KernelChoice k = chooseKernels(gen, p.test, 100, smt, false, p.avx);
                // NDL_D has no Pmax.app kernels, so its test 7 must report NotImplemented instead
                // of choosing one.
                if (gen == NDL_D && p.test == 7) {
                    EXPECT_EQ(k.status, NOTIMPL);
                    continue;
                }
                ASSERT_EQ(k.status, OK);
                EXPECT_TRUE(k.t0->barrier) << k.t0->name;
                // t1 is checked only when present, since a single-thread choice carries no
                // partner.
                if (k.t1) {
                    EXPECT_TRUE(k.t1->barrier) << k.t1->name;
                }
            }
}

// partnerName swaps "_t0_" for "_t1_" and keeps any multi-part generation prefix such as ndl_d. A
// name without a t0 marker gives an empty string.
TEST(KernelChoice, PartnerName) {
    EXPECT_EQ(partnerName("cvt_avx512_smt_pvp_t0_100"), "cvt_avx512_smt_pvp_t1_100");
    EXPECT_EQ(partnerName("ndl_d_avx128_smt_pvp_t0_tdp"), "ndl_d_avx128_smt_pvp_t1_tdp");
    EXPECT_EQ(partnerName("cvt_avx128_smt_pvp_light_100"), "");
}

}  // namespace

namespace {

// The plan is rendered as space-separated "ordinal:name" pairs, so an empty plan yields "",
// matching the idle case below.
std::string planText(const std::vector<KernelLaunch>& plan) {
    std::string text;
    for (const KernelLaunch& l : plan)
        text += (text.empty() ? "" : " ") + std::to_string(l.place.ordinal) + ":" + l.kernel->name;
    return text;
}

// Slot 1 runs the partner with SMT on; a package without SMT runs t0 kernels only; beside a
// single-thread kernel (chosen on package 0 without SMT) slot 1 of an SMT package stays idle.
TEST(KernelPlan, SlotsGetTheirKernelAndUnchosenSlotsStayIdle) {
    KernelChoice pair = chooseKernels(KernelGen::CVT, 5, 80, true, false, 1);
    KernelChoice single = chooseKernels(KernelGen::CVT, 4, 100, false, false, 1);
    ASSERT_EQ(single.t1, nullptr);
    // cores and slots are bit masks over core index and slot index. With SMT on, a thread's
    // ordinal is core × 2 + slot: cores 0x2 with slots 0x2 leaves core 1 slot 1, ordinal 3. With
    // single and all slots, only ordinals 0 and 2 run. Masking to slot 1 alone leaves nothing.
    struct Case {
        const KernelChoice* choice;
        unsigned threads;
        bool smt;
        uint64_t cores, slots;
        const char* expected;
    } cases[] = {
        // clang-format off
        {&pair, 4, true, ~0ull, 0xff,
         "0:cvt_avx512_smt_pvp_t0_80 1:cvt_avx512_smt_pvp_t1_80 2:cvt_avx512_smt_pvp_t0_80 3:cvt_avx512_smt_pvp_t1_80"},
        {&pair, 4, true, 0x2, 0x2, "3:cvt_avx512_smt_pvp_t1_80"},
        {&pair, 2, false, ~0ull, 0xff, "0:cvt_avx512_smt_pvp_t0_80 1:cvt_avx512_smt_pvp_t0_80"},
        {&single, 2, false, ~0ull, 0xff, "0:cvt_avx256_st_t0_100 1:cvt_avx256_st_t0_100"},
        {&single, 4, true, ~0ull, 0xff, "0:cvt_avx256_st_t0_100 2:cvt_avx256_st_t0_100"},
        {&single, 4, true, ~0ull, 0x2, ""},
        // clang-format on
    };
    // Each case plans one package and compares the rendered text, so both the chosen kernel and
    // the ordinal of each launch are checked.
    for (const Case& c : cases)
        EXPECT_EQ(planText(planPackage(*c.choice, c.threads, c.smt, c.cores, c.slots)), c.expected);
}

}  // namespace
