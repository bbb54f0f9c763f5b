// The instructions of the ndl and ndl_d loops, decoded from the built objects by objdump
// and compared with the kernels' loop rules: every chunk of each full loop (mnemonic,
// registers, memory operand, the branch scheme), and for every level kernel the pass up
// to its cut with its edits of the loop. The expected text is written from the rules here,
// not taken from the generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_disassembly.h"
#include "kernel_figures.h"
#include "loop_rules.h"

namespace {

// ---- the loop rules ---------------------------------------------------------------------

enum class NdlKind { Pvp, Pvp512, Fma, Nopvp, Nopvp512 };

struct Loop {
    NdlKind kind;
    int width;
    bool t1;
    std::string hiBias;  // displacement of the segment-1 pointers rcx, rdx, r13, r14
    int chunksPerBlock() const { return kind == NdlKind::Fma ? 6 : 8; }
    int chunks() const { return kind == NdlKind::Fma ? 18 : 16; }
};

const std::string& kLo = rules::kD;
const std::string& kHi = rules::kE;

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

bool isNdlKernel(const std::string& name) { return name.rfind("ndl_", 0) == 0; }

// The loop kind of a kernel by its name, as the member tables assign them.
Loop loopOf(const std::string& name) {
    Loop l;
    l.width = has(name, "avx512") ? 512 : has(name, "avx256") ? 256 : 128;
    l.t1 = has(name, "_t1_") || has(name, "_t1");
    if (has(name, "2fma") || (l.width == 512 && (has(name, "t0_turbo") || has(name, "light_turbo"))))
        l.kind = NdlKind::Fma;
    else if (has(name, "nopvp"))
        l.kind = l.width == 512 ? NdlKind::Nopvp512 : NdlKind::Nopvp;
    else
        l.kind = l.width == 512 ? NdlKind::Pvp512 : NdlKind::Pvp;
    const bool hiFar = l.kind == NdlKind::Fma || (l.kind == NdlKind::Nopvp512 && l.t1) ||
                       name == "ndl_d_avx512_smt_pvp_t1_100";
    l.hiBias = hiFar ? kHi : kLo;
    return l;
}

using rules::mem;
using rules::vreg;

// The instructions of chunk n of the full loop, its compare and branch included: a direct
// branch is its mnemonic alone; the last chunk ends with `jmp r15`.
std::vector<std::string> chunkRule(const Loop& l, int n) {
    const int c = n % l.chunksPerBlock(), p = c / 2, q = c % 2, a = 4 * p + q, w = l.width;
    const bool last = n == l.chunks() - 1;
    auto v = [&](int r) { return vreg(w, r); };
    auto fma = [&](const char* op, int acc, int b, int src) {
        return std::string(op) + " " + v(acc) + "," + v(b) + "," + v(src);
    };
    auto fmaMem = [&](const char* op, int acc, int b, const std::string& base, const std::string& bias) {
        return std::string(op) + " " + v(acc) + "," + v(b) + "," + mem(w, base, bias);
    };
    auto load = [&](const char* op, int r, const std::string& base, const std::string& bias) {
        return std::string(op) + " " + v(r) + "," + mem(w, base, bias);
    };
    auto load128 = [&](int r, const std::string& base, const std::string& bias) {
        return "vmovups " + vreg(128, r) + "," + mem(128, base, bias);
    };
    auto store = [&](const char* op, const std::string& base, const std::string& bias, int r) {
        return std::string(op) + " " + mem(w, base, bias) + "," + v(r);
    };
    auto shuffle = [&](int a1, int a2) { return "vshufpd " + v(24) + "," + v(a1) + "," + v(a2) + ",0x1"; };
    const std::string& hi = l.hiBias;
    std::vector<std::string> r;
    bool keepsCompare = true;  // the pvp kinds keep the compare in the last chunk
    switch (l.kind) {
    case NdlKind::Pvp:
        if (!l.t1) {
            r = {fma("vfmsub231pd", a, 16, 18), fma("vfmsub231pd", a + 2, 16, 18)};
            if (q == 0) {
                r.push_back(load("vmovups", 23, "rbx", kLo));
                r.push_back(p % 2 == 0 ? shuffle(21, 20) : shuffle(20, 21));
            } else {
                r.push_back(load("vmovups", 23, "rdx", hi));
                r.push_back(p % 2 == 0 ? load("vmovups", 22, "rcx", hi) : load("vmovups", 22, "rax", kLo));
            }
        } else {
            r = {fma("vfmadd132pd", a + 2, 17, 19), fma("vfmadd132pd", a, 17, 19)};
            if (q == 0) {
                r.push_back(store("vmovupd", "r11", kLo, 30));
                r.push_back(store("vmovupd", "r10", kLo, 28));
            } else {
                r.push_back(store("vmovupd", "r14", hi, 29));
                if (p % 2 == 0) r.push_back(store("vmovupd", "r13", hi, 27));
            }
        }
        break;
    case NdlKind::Pvp512:
        if (!l.t1)
            r = {fma("vfmsub231pd", a + 2, 16, 18), shuffle(20, 21), load("vmovups", 22, "rax", kLo)};
        else
            r = {fma("vfmadd132pd", a, 17, 19), shuffle(21, 20), load("vmovupd", 23, "rcx", hi)};
        break;
    case NdlKind::Fma:
        keepsCompare = false;
        if (!l.t1) {
            r = {fma("vfmsub231pd", 2 * c, 12, 14), fma("vfmsub231pd", 2 * c + 1, 12, 14)};
            if (q == 0)
                r.insert(r.end(), {load128(20, "rax", kLo), load128(21, "rbx", kLo)});
            else
                r.insert(r.end(), {load128(22, "rcx", kHi), load128(23, "rdx", kHi)});
        } else {
            r = {fma("vfmadd132pd", 2 * c + 1, 13, 15), fma("vfmadd132pd", 2 * c, 13, 15)};
            if (q == 0)
                r.insert(r.end(), {load128(24, "rax", kLo), load128(25, "rbx", kLo)});
            else
                r.insert(r.end(), {load128(26, "rcx", kHi), load128(27, "rdx", kHi)});
        }
        break;
    case NdlKind::Nopvp:
        keepsCompare = false;
        if (!l.t1) {
            const int first = last ? 15 : a, second = last ? 13 : a + 2;  // the last chunk swaps them
            r = {fmaMem("vfmsub231pd", first, 16, "rax", kLo), fmaMem("vfmsub231pd", second, 16, "rbx", kLo),
                 store("vmovups", "r10", kLo, q == 0 ? 28 : 27),
                 store("vmovups", "r11", kLo, q == 0 ? 30 : 29)};
        } else {
            r = {fmaMem("vfmadd132pd", a + 2, 17, "rdx", hi), fmaMem("vfmadd132pd", a, 17, "rcx", hi),
                 store("vmovupd", "r14", hi, q == 0 ? 30 : 29),
                 store("vmovupd", "r13", hi, q == 0 ? 28 : 27)};
        }
        break;
    case NdlKind::Nopvp512: {
        keepsCompare = false;
        auto mov = [&](const std::string& base, const std::string& bias) {
            return "mov QWORD PTR [" + base + "+" + bias + "],r8";
        };
        if (!l.t1) {
            r = {fmaMem("vfmsub231ps", a, 16, "rax", kLo), fmaMem("vfmsub231ps", a + 2, 16, "rbx", kLo)};
            if (last)
                r.insert(r.end(), {mov("r11", kLo), mov("r10", kLo)});  // the last chunk swaps them
            else
                r.insert(r.end(), {mov("r10", kLo), mov("r11", kLo)});
        } else {
            r = {fmaMem("vfmadd132pd", a + 2, 17, "rdx", hi), fmaMem("vfmadd132pd", a, 17, "rcx", hi),
                 mov("r14", hi), mov("r13", hi)};
        }
        break;
    }
    }
    // Branch scheme: t0 even `cmp r8,r8; jne`, odd `cmp r8,r9; jne`; t1 even `cmp r8,r9; je`,
    // odd `cmp r8,r8; je`.
    const std::string compare = (q == 0) != l.t1 ? "cmp r8,r8" : "cmp r8,r9";
    if (!last) {
        r.push_back(compare);
        r.push_back(l.t1 ? "je" : "jne");
    } else {
        if (keepsCompare) r.push_back(l.t1 ? "cmp r8,r8" : "cmp r8,r9");
        r.push_back("jmp r15");
    }
    return r;
}

std::string chunkLabel(const Loop& l, int n) {
    return "block_" + std::to_string(n / l.chunksPerBlock()) + "_chunk_" +
           std::to_string(n % l.chunksPerBlock()) + "_tot_chunk_" + std::to_string(n) + "_C0T" +
           (l.t1 ? "1" : "0");
}

std::string loopStart(const Loop& l) { return l.t1 ? "mainloop_T1" : "mainloop_T0"; }

// ---- the level kernels ------------------------------------------------------------------

// An instruction of chunk n, by its place in the chunk's rule (compare and branch counted).
struct Slot {
    int chunk, index;
};

// The cut of a level kernel: chunk n (running number) holds it after `after` instructions
// of the chunk as edited; `removed` are left out before it, `compare` get `cmp r8,r9` in
// front (the removed load of the 256-bit t0 kernels).
struct Cut {
    const char* name;
    int chunk, after;
    std::vector<Slot> removed, compare;
    bool toR15 = false;  // `jmp r15` instead of a jump to bk
};

// chunk 0.1 without its compare; chunk 0.2 with `cmp r8, r9` in place of its load and shuffle
const std::vector<Slot> k256T0Removed = {{1, 4}, {2, 2}, {2, 3}};
const std::vector<Slot> k256T0Compare = {{2, 2}};

const std::vector<Cut>& cuts() {
    static const std::vector<Cut> c = {
        {"ndl_avx128_smt_pvp_t0_tdp", 1, 4, {}, {}},
        {"ndl_avx128_smt_pvp_t1_tdp", 1, 2, {}, {}},
        {"ndl_avx128_smt_pvp_t0_90", 9, 2, {}, {}},
        {"ndl_avx128_smt_pvp_t1_90", 9, 2, {}, {}},
        {"ndl_avx128_smt_pvp_t0_80", 1, 2, {}, {}},
        {"ndl_avx128_smt_pvp_t1_80", 1, 2, {}, {}},
        {"ndl_avx128_smt_pvp_t0_70", 0, 4, {}, {}},
        {"ndl_avx128_smt_pvp_t1_70", 8, 4, {}, {}},
        {"ndl_avx128_smt_pvp_t0_60", 0, 3, {{0, 1}}, {}},
        {"ndl_avx128_smt_pvp_t1_60", 0, 2, {{0, 1}}, {}},
        {"ndl_avx128_smt_pvp_t0_50", 0, 1, {}, {}},
        {"ndl_avx128_smt_pvp_t1_50", 0, 1, {{0, 0}, {0, 1}}, {}},
        {"ndl_avx128_smt_pvp_t0_turbo", 0, 4, {}, {}},
        {"ndl_avx256_smt_pvp_t0_90", 4, 2, k256T0Removed, k256T0Compare},
        {"ndl_avx256_smt_pvp_t1_90", 2, 1, {}, {}},
        {"ndl_avx256_smt_pvp_t0_80", 3, 0, k256T0Removed, k256T0Compare},
        {"ndl_avx256_smt_pvp_t1_80", 1, 1, {}, {}},
        {"ndl_avx256_smt_pvp_t0_70", 2, 0, {{1, 3}, {1, 4}}, {}},
        {"ndl_avx256_smt_pvp_t1_70", 1, 0, {}, {}},
        {"ndl_avx256_smt_pvp_t0_60", 1, 0, {{0, 2}, {0, 3}}, {}},
        {"ndl_avx256_smt_pvp_t1_60", 0, 2, {}, {}},
        {"ndl_avx256_smt_pvp_t0_50", 0, 1, {}, {}},
        {"ndl_avx256_smt_pvp_t1_50", 0, 1, {}, {}},
        {"ndl_avx256_smt_pvp_t0_pmaxapp", 3, 0, k256T0Removed, k256T0Compare},
        {"ndl_avx256_smt_pvp_t1_pmaxapp", 1, 1, {}, {}},
        {"ndl_avx256_smt_pvp_t0_turbo", 3, 4, {}, {}},
        {"ndl_avx256_smt_pvp_light_turbo", 0, 4, {}, {}},
        {"ndl_avx512_smt_pvp_t0_90", 1, 2, {{1, 0}}, {}},
        {"ndl_avx512_smt_pvp_t1_90", 2, 2, {{0, 0}, {1, 0}, {2, 0}}, {}},
        {"ndl_avx512_smt_pvp_t0_80", 1, 0, {}, {}},
        {"ndl_avx512_smt_pvp_t1_80", 1, 2, {{0, 0}, {0, 3}, {0, 4}, {1, 0}}, {}},
        {"ndl_avx512_smt_pvp_t0_70", 0, 2, {}, {}},
        {"ndl_avx512_smt_pvp_t1_70", 0, 2, {{0, 0}}, {}},
        {"ndl_avx512_smt_pvp_t0_60", 0, 1, {}, {}},
        {"ndl_avx512_smt_pvp_t1_60", 0, 2, {{0, 0}}, {}},
        {"ndl_avx512_smt_pvp_t0_50", 0, 1, {}, {}},
        {"ndl_avx512_smt_pvp_t1_50", 0, 1, {{0, 0}, {0, 1}}, {}},
        {"ndl_avx512_smt_pvp_t0_turbo", 2, 4, {}, {}},
        {"ndl_avx512_smt_pvp_light_turbo", 0, 4, {}, {}},
        {"ndl_avx512_smt_pvp_2fma_t0_pmaxapp", 5, 4, {}, {}, true},
        {"ndl_avx512_smt_pvp_2fma_t1_pmaxapp", 4, 4, {}, {}, true},
        // ndl_d: the member table gives each pass by chunks and instructions.
        {"ndl_d_avx128_smt_pvp_t0_90", 12, 4, {}, {}},
        {"ndl_d_avx128_smt_pvp_t0_80", 1, 1, {}, {}},
        {"ndl_d_avx128_smt_pvp_t0_70", 0, 1, {}, {}},
        {"ndl_d_avx128_smt_pvp_t0_60", 0, 3, {{0, 1}}, {}},
        {"ndl_d_avx128_smt_pvp_t0_50", 0, 1, {}, {}},
        {"ndl_d_avx128_smt_pvp_t0_tdp", 4, 4, {}, {}},
        {"ndl_d_avx128_smt_pvp_t1_90", 12, 4, {}, {}},
        {"ndl_d_avx128_smt_pvp_t1_80", 9, 3, {}, {}},
        {"ndl_d_avx128_smt_pvp_t1_70", 8, 4, {}, {}},
        {"ndl_d_avx128_smt_pvp_t1_60", 0, 1, {}, {}},
        {"ndl_d_avx128_smt_pvp_t1_50", 0, 2, {}, {}},
        {"ndl_d_avx128_smt_pvp_t1_tdp", 10, 3, {}, {}},
        {"ndl_d_avx256_smt_pvp_t0_90", 8, 4, k256T0Removed, k256T0Compare},
        {"ndl_d_avx256_smt_pvp_t0_80", 3, 2, k256T0Removed, k256T0Compare},
        {"ndl_d_avx256_smt_pvp_t0_70", 0, 2, {}, {}},
        {"ndl_d_avx256_smt_pvp_t0_60", 0, 1, {}, {}},
        {"ndl_d_avx256_smt_pvp_t0_50", 0, 2, {{0, 1}, {0, 2}}, {}},
        {"ndl_d_avx256_smt_pvp_t1_90", 7, 4, {}, {}},
        {"ndl_d_avx256_smt_pvp_t1_80", 3, 2, {}, {}},
        {"ndl_d_avx256_smt_pvp_t1_70", 0, 3, {}, {}},
        {"ndl_d_avx256_smt_pvp_t1_60", 0, 1, {{0, 0}, {0, 1}}, {}},
        {"ndl_d_avx256_smt_pvp_t1_50", 0, 0, {}, {}},
        {"ndl_d_avx512_smt_pvp_t0_90", 3, 4, {}, {}},
        {"ndl_d_avx512_smt_pvp_t0_80", 1, 1, {{0, 0}}, {}},
        {"ndl_d_avx512_smt_pvp_t0_70", 0, 2, {}, {}},
        {"ndl_d_avx512_smt_pvp_t0_60", 0, 1, {}, {}},
        {"ndl_d_avx512_smt_pvp_t0_50", 0, 0, {}, {}},
        {"ndl_d_avx512_smt_pvp_t1_90", 3, 3, {{0, 0}, {0, 3}, {0, 4}, {1, 0}}, {}},
        {"ndl_d_avx512_smt_pvp_t1_80", 1, 1, {{0, 0}}, {}},
        {"ndl_d_avx512_smt_pvp_t1_70", 0, 2, {{0, 0}}, {}},
        {"ndl_d_avx512_smt_pvp_t1_60", 0, 1, {{0, 0}, {0, 1}}, {}},
        {"ndl_d_avx512_smt_pvp_t1_50", 0, 1, {}, {}},
    };
    return c;
}

const Cut* cutOf(const std::string& name) {
    for (const Cut& c : cuts())
        if (name == c.name) return &c;
    return nullptr;
}

bool listed(const std::vector<Slot>& slots, int chunk, int index) {
    for (const Slot& s : slots)
        if (s.chunk == chunk && s.index == index) return true;
    return false;
}

// What a pass of the level kernel runs in address order up to and including its cut.
std::vector<std::string> expectedPass(const Loop& l, const Cut& cut) {
    std::vector<std::string> pass;
    for (int n = 0; n <= cut.chunk; ++n) {
        std::vector<std::string> chunk;
        const std::vector<std::string> rule = chunkRule(l, n);
        for (int i = 0; i < static_cast<int>(rule.size()); ++i) {
            if (listed(cut.compare, n, i)) chunk.push_back("cmp r8,r9");
            if (!listed(cut.removed, n, i)) chunk.push_back(rule[i]);
        }
        if (n == cut.chunk) chunk.resize(cut.after);
        pass.insert(pass.end(), chunk.begin(), chunk.end());
    }
    pass.push_back(cut.toR15 ? "jmp r15" : "jmp bk");
    return pass;
}

std::vector<std::string> ndlKernels() {
    std::vector<std::string> names;
    for (const figures::Kernel& k : figures::kernels())
        if (isNdlKernel(k.name)) names.push_back(k.name);
    return names;
}

class NdlInstructions : public ::testing::TestWithParam<std::string> {};

TEST_P(NdlInstructions, LoopFollowsItsRulesAndCut) {
    const std::string name = GetParam();
    const Loop l = loopOf(name);
    const Image img = decode(name);
    ASSERT_EQ(img.error, "");
    const Cut* cut = cutOf(name);
    auto addressOf = [&](const std::string& label) { return img.address(label); };
    const std::int64_t start = addressOf(loopStart(l)),
                       end = addressOf(l.t1 ? "_T1code_SEGEND" : "_T0code_SEGEND");
    ASSERT_GE(start, 0) << "no loop start label";
    ASSERT_GT(end, start) << "no loop end label";

    if (!cut) {
        // A full loop: every chunk, from its label up to its branch.
        for (int n = 0; n < l.chunks(); ++n) {
            SCOPED_TRACE(chunkLabel(l, n));
            const std::int64_t at = addressOf(chunkLabel(l, n));
            ASSERT_GE(at, start) << "chunk label missing";
            std::vector<std::string> got;
            for (const Insn& i : img.insns) {
                if (static_cast<std::int64_t>(i.at) < at) continue;
                got.push_back(i.text);
                if (i.text[0] == 'j') {
                    // The even chunk's branch reaches the next chunk, the odd one the next pair.
                    if (n + 1 < l.chunks()) {
                        EXPECT_EQ(i.target, addressOf(chunkLabel(l, n + 1))) << "branch target";
                    }
                    break;
                }
            }
            const std::vector<std::string> want = chunkRule(l, n);
            EXPECT_EQ(got, want) << "got:" << showLines(got) << "\nwant:" << showLines(want);
        }
        return;
    }

    // A level kernel: the instructions a pass meets in address order, filling left out, up to
    // the cut jump.
    std::vector<std::string> got;
    const std::int64_t bk = addressOf("bk");
    for (const Insn& i : img.insns) {
        if (static_cast<std::int64_t>(i.at) < start || static_cast<std::int64_t>(i.at) >= end ||
            i.text == "nop")
            continue;
        if (i.text == "jmp" && i.target == bk) {
            got.push_back("jmp bk");
            break;
        }
        got.push_back(i.text);
        if (i.text == "jmp r15") break;
    }
    const std::vector<std::string> want = expectedPass(l, *cut);
    EXPECT_EQ(got, want) << "got:" << showLines(got) << "\nwant:" << showLines(want);
    if (!cut->toR15) {
        ASSERT_GE(bk, 0) << "no bk label";
        EXPECT_EQ(img.insns.back().text, "ret");
    }
}

INSTANTIATE_TEST_SUITE_P(All, NdlInstructions, ::testing::ValuesIn(ndlKernels()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Every ndl and ndl_d kernel is either a full loop of its kind or has a defined cut.
TEST(NdlInstructionTable, EveryLevelKernelHasItsCut) {
    for (const std::string& name : ndlKernels()) {
        const bool full = has(name, "_100");
        EXPECT_EQ(cutOf(name) == nullptr, full) << name;
    }
    for (const Cut& c : cuts()) {
        bool built = false;
        for (const std::string& name : ndlKernels()) built = built || name == c.name;
        EXPECT_TRUE(built) << c.name;
    }
}

}  // namespace
