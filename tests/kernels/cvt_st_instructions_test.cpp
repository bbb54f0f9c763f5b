// The loop images of the cvt single-thread kernels, decoded from the built objects by
// objdump and compared instruction by instruction with the kernels' loop rules:
// every chunk of the dense level-100 loop (operand groups, store phases, the rotating
// store address, the addend of odd blocks, the back jump) at both widths, and in every
// level kernel its two edits of the loop (the head up to the cut and the tail from bk).
// The expected text is written from the rules here, not taken from the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel_figures.h"
#include "kernel_disassembly.h"
#include "loop_rules.h"

namespace {

using rules::ChunkEdit;
using rules::kD;
using rules::kE;

constexpr std::int64_t kBiasD = 0x5a5a5a5a, kBiasE = 0x25a5a5a5;
constexpr int kStBlocks = 36, kStChunks = 6;

std::string stChunkLabel(int width, int b, int c) {
    const int n = kStChunks * b + c;
    return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" + std::to_string(n) +
           (width == 128 && n == 0 ? "_C0T0" : "");
}

// Chunk c of block b. Blocks 0-5, 12-17, 24-29 take the straight operands, the others the
// crossed ones (0x40 off the bias); blocks 0-8 and 18-26 store in phase 0, the others in
// phase 1; the store address turns with n mod 4. Even chunks run vfmsub231pd on
// accumulators 2c and 2c+2, odd chunks vfmadd132pd on 2c+1 and 2c-1 with register 13 as
// the addend in odd blocks. The last chunk ends with the back jump in place of its shuffle.
std::vector<std::string> stChunkRule(int w, int b, int c) {
    const int n = kStChunks * b + c;
    const bool straight = b / 6 % 2 == 0, phase1 = b / 9 % 2 == 1;
    auto v = [&](int r) { return rules::vreg(w, r); };
    auto m = [&](const char* base, std::int64_t bias, int delta) {
        return rules::mem(w, base, hex(bias + delta));
    };
    const std::string store = n % 4 == 0   ? rules::mem(w, "r8", "")
                              : n % 4 == 3 ? rules::mem(w, "r10", kD)
                                           : rules::mem(w, "r14", kE);
    if (c % 2 == 0) {
        const int a = 2 * c, a2 = 2 * c + 2;
        const std::string m1 = straight ? m("rax", kBiasD, 0) : m("rcx", kBiasE, 0x40);
        const std::string m2 = straight ? m("rbx", kBiasD, 0) : m("rdx", kBiasE, -0x40);
        return {"vfmsub231pd " + v(a) + "," + v(a) + "," + m1,
                "vfmsub231pd " + v(a2) + "," + v(a2) + "," + m2,
                "vshufps " + v(12) + "," + v(14) + "," + v(14) + ",0x4e",
                "vmovups " + store + "," + v(phase1 ? 15 : 14)};
    }
    const int a = 2 * c + 1, a2 = 2 * c - 1;
    const std::string m1 = straight ? m("rdx", kBiasE, 0) : m("rbx", kBiasD, -0x40);
    const std::string m2 = straight ? m("rcx", kBiasE, 0) : m("rax", kBiasD, 0x40);
    auto addend = [&](int acc) { return v(b % 2 == 1 ? 13 : acc); };
    std::vector<std::string> r = {"vfmadd132pd " + v(a) + "," + addend(a) + "," + m1,
                                  "vfmadd132pd " + v(a2) + "," + addend(a2) + "," + m2,
                                  "vmovupd " + store + "," + v(phase1 ? 14 : 15)};
    if (n == kStBlocks * kStChunks - 1) {
        r.insert(r.end(), {"jmp r12", "ret"});
    } else {
        r.push_back("vshufps " + v(12) + "," + v(15) + "," + v(15) + ",0x1b");
    }
    return r;
}

// The level kernels (128 bits) as edits of the full loop: the head up to the cut jump and
// the tail from bk. Places in an even chunk: FMA, FMA, shuffle, store; in an odd chunk:
// FMA, FMA, store, shuffle; in the last chunk FMA, FMA, store, jmp r12, ret.
struct StLevel {
    const char* level;
    std::vector<ChunkEdit> edits;
};

const std::vector<StLevel>& stLevels() {
    static const std::vector<StLevel> l = {
        {"90", {{0, 5, "3 4"}, {1, 5, "3 4"}, {2, 0, "* J"}}},
        {"80", {{0, 0, "* J"}, {35, 4, "B 3"}}},
        {"70", {{0, 0, "1 4"}, {0, 1, "4 J"}, {35, 5, "B *"}}},
        {"60", {{0, 0, "1"}, {0, 1, "J"}, {35, 5, "B 2 4 5"}}},
        {"50", {{0, 0, ""}, {0, 1, "4 J"}, {35, 5, "B 4 5"}}},
        {"tdp", {{0, 1, "4 J"}, {35, 4, "B 3"}}},
    };
    return l;
}

std::vector<std::string> stKernels() {
    std::vector<std::string> names;
    for (const figures::Kernel& k : figures::kernels())
        if (std::string(k.name).find("_st_") != std::string::npos) names.push_back(k.name);
    return names;
}

const StLevel* stLevelOf(const std::string& name) {
    for (const StLevel& l : stLevels())
        if (rules::levelOf(name) == l.level) return &l;
    return nullptr;
}

class CvtStInstructions : public ::testing::TestWithParam<std::string> {};

TEST_P(CvtStInstructions, ImageFollowsTheRulesAndItsEdits) {
    const std::string name = GetParam();
    const int w = name.find("avx256") != std::string::npos ? 256 : 128;
    const StLevel* level = stLevelOf(name);
    ASSERT_TRUE(level || rules::levelOf(name) == "100") << "no edit for " << name;
    rules::Loop loop{kStBlocks, kStChunks, [&](int b, int c) { return stChunkLabel(w, b, c); },
                     [&](int b, int c) { return stChunkRule(w, b, c); }};
    EXPECT_TRUE(rules::loopIs(
        name, 0, rules::image(loop, level ? level->edits : std::vector<ChunkEdit>{}, "jmp r12")));
}

INSTANTIATE_TEST_SUITE_P(All, CvtStInstructions, ::testing::ValuesIn(stKernels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(CvtStInstructionTable, EveryLevelIsBuilt) {
    const std::vector<std::string> built = stKernels();
    EXPECT_EQ(built.size(), 8u);
    for (const StLevel& l : stLevels()) {
        const std::string n = std::string("cvt_avx128_st_t0_") + l.level;
        EXPECT_NE(std::find(built.begin(), built.end(), n), built.end()) << n;
    }
}

}  // namespace
