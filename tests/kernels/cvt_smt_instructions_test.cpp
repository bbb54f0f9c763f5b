// The loop images of the cvt smt kernels (128, 256 and 512 bits), decoded from the built
// objects by objdump and compared instruction by instruction with the kernels' loop
// rules: every chunk of the full loop (mnemonic, registers, memory operand, compare and
// branch with its target), the last chunk and back jump, and in every level kernel the
// edit of the full loop it makes. The expected text is written from the rules here, not
// taken from the generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel_figures.h"
#include "loop_rules.h"

namespace {

using rules::ChunkEdit;
using rules::kD;
using rules::kE;

struct SmtKind {
    int width, slot;
    int blocks() const { return width == 512 ? (slot == 0 ? 64 : 16) : (slot == 0 ? 40 : 20); }
};

SmtKind smtKindOf(const std::string& name) {
    return {name.find("avx512") != std::string::npos   ? 512
            : name.find("avx256") != std::string::npos ? 256
                                                       : 128,
            name.find("_t1_") != std::string::npos ? 1 : 0};
}

std::string smtChunkLabel(const SmtKind& k, int b, int c) {
    return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
           std::to_string(5 * b + c) + "_C0T" + std::to_string(k.slot);
}

// Chunk c of block b of the full loop. Accumulator pairs by chunk; the multiplicand of
// the first accumulator is register 9 in even running chunks and 11 in odd ones. Slot 0
// computes a = a * s - a, the first accumulator first; slot 1 a = a * s + a (odd blocks:
// + register 13), the second accumulator first except in the last chunk.
std::vector<std::string> smtChunkRule(const SmtKind& k, int b, int c) {
    static const int pairs[5][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {8, 10}};
    const int w = k.width, n = 5 * b + c, a = pairs[c][0], a2 = pairs[c][1];
    const int s = n % 2 == 0 ? 9 : 11, s2 = n % 2 == 0 ? 11 : 9;
    const bool last = b == k.blocks() - 1 && c == 4, memory = c != 1 && c != 4;
    auto v = [&](int r) { return rules::vreg(w, r); };
    std::vector<std::string> r;
    if (k.slot == 0) {
        r = {"vfmsub231pd " + v(a) + "," + v(a) + "," + v(s),
             "vfmsub231pd " + v(a2) + "," + v(a2) + "," + v(s2)};
    } else {
        auto fma = [&](int acc, int mul) {
            return "vfmadd132pd " + v(acc) + "," + v(b % 2 ? 13 : acc) + "," + v(mul);
        };
        r = last ? std::vector<std::string>{fma(a, s), fma(a2, s2)}
                 : std::vector<std::string>{fma(a2, s2), fma(a, s)};
    }
    const std::string next = c == 1 ? smtChunkLabel(k, b, 2) : smtChunkLabel(k, b + 1, 0);
    const std::string compare = k.slot == 0 ? "cmp r11,r12" : "cmp r12,r12";
    const std::string branch = (k.slot == 0 ? "jne " : "je ") + next;
    if (w == 512) {
        // Memory chunks load into register 16 + c; every chunk stores one 64-bit integer.
        const std::string load = k.slot == 0 ? "vmovups " + v(16 + c) + "," + rules::mem(w, "rax", kD)
                                             : "vmovupd " + v(16 + c) + "," + rules::mem(w, "rcx", kE);
        if (k.slot == 0 && memory) r.push_back(load);
        r.push_back(k.slot == 0 ? "mov QWORD PTR [r8],r11" : "mov QWORD PTR [r8],r12");
        if (k.slot == 1 && memory) r.push_back(load);
    } else {
        // The vector store goes to the LO line when n mod 27 is even, else to the HI line.
        const std::string line = n % 27 % 2 == 0 ? rules::mem(w, "r10", kD) : rules::mem(w, "r14", kE);
        if (k.slot == 0) {
            const std::string store = "vmovups " + line + "," + v(14);
            if (last)
                r.push_back(w == 256 ? "mov QWORD PTR [r8],r11" : store);
            else if (memory)
                r.insert(r.end(), {"vmovups " + v(12) + "," + rules::mem(w, "rax", kD), store});
            else
                r.push_back("mov QWORD PTR [r8],r11");
        } else {
            r.push_back("vmovupd " + line + "," + v(15));
            if (memory) r.push_back("vmovupd " + v(12) + "," + rules::mem(w, "rcx", kE));
        }
    }
    if (last)
        r.insert(r.end(), {"jmp r15", "ret"});
    else if (!memory)
        r.insert(r.end(), {compare, branch});
    return r;
}

struct SmtLevel {
    int width, slot;
    const char* level;
    std::vector<ChunkEdit> edits;
};

// The level kernels as edits of their full loop. Instruction places per chunk rule:
// 128/256 slot 0 memory chunk FMA, FMA, load, store; branch chunk FMA, FMA, 8-byte store,
// compare, branch. Slot 1 memory chunk FMA, FMA, store, load; branch chunk FMA, FMA, store,
// compare, branch. 512 bits: slot 0 FMA, FMA, load, 8-byte store (compare, branch);
// slot 1 FMA, FMA, 8-byte store, load (or compare, branch).
const std::vector<SmtLevel>& smtLevels() {
    static const std::vector<SmtLevel> l = {
        {128, 0, "90", {{6, 0, "* J"}}},
        {128, 0, "80", {{2, 0, "* J"}}},
        {128, 0, "70", {{0, 0, "2 3 J 4"}}},
        {128, 0, "60", {{0, 0, "1 4 J"}}},
        {128, 0, "50", {{0, 0, "4 J"}}},
        {128, 0, "tdp", {{3, 2, "* J"}}},
        {128, 1, "90", {{2, 3, "* J"}}},
        {128, 1, "80", {{1, 2, "* J"}}},
        {128, 1, "70", {{0, 0, "2 3 J"}}},
        {128, 1, "60", {{0, 0, "1 J 4"}}},
        {128, 1, "50", {{0, 0, "4 J"}}},
        {128, 1, "tdp", {{2, 4, "1 2 J 3 4 5"}}},
        {256, 0, "90", {{0, 3, "1 2 J"}}},
        {256, 0, "80", {{0, 3, "J"}}},
        {256, 0, "70", {{0, 1, "1 2 J"}, {0, 2, "-"}, {0, 3, "-"}}},
        {256, 0, "60", {{0, 0, "1 2 J"}, {0, 1, "1 2"}, {0, 2, "-"}, {0, 3, "-"}}},
        {256, 0, "50", {{0, 0, "3 J"}, {0, 1, "1 2"}, {0, 2, "-"}, {0, 3, "-"}}},
        {256, 0, "tdp", {{2, 0, "* J"}}},
        {256, 1, "90", {{0, 2, "* J"}}},
        {256, 1, "80", {{0, 2, "J"}}},
        {256, 1, "70", {{0, 1, "1 2 J 3 4 5"}, {0, 2, ""}}},
        {256, 1, "60", {{0, 0, "1 2 J 3 4"}, {0, 1, "1 2 J 3 4 5"}, {0, 2, ""}}},
        {256, 1, "50", {{0, 0, "1 J 3 4"}, {0, 1, "1 2 J 3 4 5"}, {0, 2, ""}}},
        {256, 1, "tdp", {{2, 0, "* J"}}},
        {512, 0, "90", {{1, 2, "* J"}}},
        {512, 0, "80", {{0, 3, "* J"}}},
        {512, 0, "70", {{0, 2, "1 2 J 3 4"}}},
        {512, 0, "60", {{0, 1, "J 3 4 5"}}},
        {512, 0, "50", {{0, 0, "3"}, {0, 1, "J 3 4 5"}}},
        {512, 0, "tdp", {{18, 0, "* J"}}},
        {512, 1, "90", {{1, 0, "* J"}}},
        {512, 1, "80", {{0, 3, "* J"}}},
        {512, 1, "70", {{0, 2, "1 J"}}},
        {512, 1, "60", {{0, 1, "J 3 4 5"}, {0, 2, "1"}}},
        {512, 1, "50", {{0, 0, "4"}, {0, 1, "J 3 4 5"}, {0, 2, "1"}}},
        {512, 1, "tdp", {{7, 0, "* J"}}},
    };
    return l;
}

// The turbo kernels' loops of their own, written out.
struct Turbo {
    const char* name;
    std::vector<std::string> lines;
};

const std::vector<Turbo>& turbos() {
    const std::string c0 = "block_0_chunk_0_tot_chunk_0_C0T0:", c1 = "block_0_chunk_1_tot_chunk_1_C0T0:",
                      c2 = "block_0_chunk_2_tot_chunk_2_C0T0", t1 = "block_0_chunk_0_tot_chunk_0_C0T1:";
    static const std::vector<Turbo> t = {
        // clang-format off
            {"cvt_avx128_smt_pvp_t0_turbo", {c0, "vmovups XMMWORD PTR [r10+0x5a5a5a5a],xmm14", "jmp r15", "ret"}},
            {"cvt_avx128_smt_pvp_t1_turbo", {t1, "vmovupd XMMWORD PTR [r10+0x5a5a5a5a],xmm15", "jmp r15", "ret"}},
            {"cvt_avx256_smt_pvp_t0_turbo",
              {c0, "vmovups ymm12,YMMWORD PTR [rax+0x5a5a5a5a]", "vmovups YMMWORD PTR [r10+0x5a5a5a5a],ymm14", c1,
                "mov QWORD PTR [r8],r11", "cmp r11,r12", "jne " + c2, c2 + ":", "vmovups ymm12,YMMWORD PTR [rax+0x5a5a5a5a]",
                "vmovups YMMWORD PTR [r10+0x5a5a5a5a],ymm14", "jmp r15", "ret"}},
            {"cvt_avx256_smt_pvp_t1_turbo",
              {t1, "vfmadd132pd ymm0,ymm0,ymm9", "vmovupd YMMWORD PTR [r10+0x5a5a5a5a],ymm15", "jmp r15", "ret"}},
            {"cvt_avx512_smt_pvp_t0_turbo",
              {c0, "vfmsub231pd zmm0,zmm0,zmm9", "vfmsub231pd zmm2,zmm2,zmm11", "vmovups zmm16,ZMMWORD PTR [rax+0x5a5a5a5a]",
                c1, "jmp bk", "bk:", c2 + ":", "jmp r15", "ret"}},
            {"cvt_avx512_smt_pvp_t1_turbo", {t1, "vfmadd132pd zmm2,zmm2,zmm11", "jmp r15", "ret"}},
        // clang-format on
    };
    return t;
}

const SmtLevel* smtLevelOf(const std::string& name) {
    const SmtKind k = smtKindOf(name);
    for (const SmtLevel& l : smtLevels())
        if (l.width == k.width && l.slot == k.slot && rules::levelOf(name) == l.level) return &l;
    return nullptr;
}

const Turbo* turboOf(const std::string& name) {
    for (const Turbo& t : turbos())
        if (name == t.name) return &t;
    return nullptr;
}

std::vector<std::string> cvtSmtKernels() {
    std::vector<std::string> names;
    for (const figures::Kernel& k : figures::kernels())
        if (std::string(k.name).rfind("cvt_", 0) == 0 &&
            std::string(k.name).find("_smt_") != std::string::npos)
            names.push_back(k.name);
    return names;
}

class CvtSmtInstructions : public ::testing::TestWithParam<std::string> {};

TEST_P(CvtSmtInstructions, ImageFollowsTheRulesAndItsEdit) {
    const std::string name = GetParam();
    const SmtKind k = smtKindOf(name);
    std::vector<std::string> want;
    if (const Turbo* t = turboOf(name)) {
        want = t->lines;
    } else {
        const SmtLevel* level = smtLevelOf(name);
        ASSERT_TRUE(level || rules::levelOf(name) == "100") << "no edit for " << name;
        rules::Loop loop{k.blocks(), 5, [&](int b, int c) { return smtChunkLabel(k, b, c); },
                         [&](int b, int c) { return smtChunkRule(k, b, c); }};
        want = rules::image(loop, level ? level->edits : std::vector<ChunkEdit>{}, "jmp r15");
    }
    EXPECT_TRUE(rules::loopIs(name, k.slot, want));
}

INSTANTIATE_TEST_SUITE_P(All, CvtSmtInstructions, ::testing::ValuesIn(cvtSmtKernels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every edit and turbo loop of the tables belongs to a built kernel, and the family is all
// there: two slots at three widths and eight levels.
TEST(CvtSmtInstructionTable, EveryEntryIsBuilt) {
    const std::vector<std::string> built = cvtSmtKernels();
    EXPECT_EQ(built.size(), 48u);
    auto isBuilt = [&](const std::string& n) {
        return std::find(built.begin(), built.end(), n) != built.end();
    };
    for (const SmtLevel& l : smtLevels()) {
        const std::string n =
            "cvt_avx" + std::to_string(l.width) + "_smt_pvp_t" + std::to_string(l.slot) + "_" + l.level;
        EXPECT_TRUE(isBuilt(n)) << n;
    }
    for (const Turbo& t : turbos()) EXPECT_TRUE(isBuilt(t.name)) << t.name;
}

}  // namespace
