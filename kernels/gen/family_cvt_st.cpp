// The cvt single-thread family: one dense loop of 36 blocks of 6 chunks with no branch
// and no padding, each chunk two memory-source FMAs, one shuffle and one store. Even
// chunks run vfmsub231pd, odd chunks vfmadd132pd; the operand group (straight or crossed
// segments) changes every 6 blocks, the store phase every 9, the store address with the
// chunk number. Level kernels edit the head and the tail of the 128-bit loop; the back
// jump goes through r12.
#include <cstdio>

#include "chunk_recipe.h"
#include "families.h"
#include "kernel_template.h"
#include "loop_image.h"

namespace {

constexpr int kBlocks = 36;

// Operations: F1/F2 the chunk's FMAs, SH the shuffle, ST the store, JBK the early jump
// to bk, BK the label bk (the start of the tail a pass runs after the cut), BJ the back
// jump, RET the closing ret. An empty recipe keeps only the chunk's label.
const std::vector<LevelEdits> kLevels = {
    {128,
     0,
     "90",
     {{0, 5, "ST SH"}, {1, 5, "ST SH"}, {2, 0, "F1 F2 SH ST JBK"}, {35, 5, "F1 F2 ST BK BJ RET"}}},
    {128, 0, "80", {{0, 0, "F1 F2 SH ST JBK"}, {35, 4, "BK SH"}}},
    {128, 0, "70", {{0, 0, "F1 ST"}, {0, 1, "SH JBK"}, {35, 5, "BK F1 F2 ST BJ RET"}}},
    {128, 0, "60", {{0, 0, "F1"}, {0, 1, "JBK"}, {35, 5, "BK F2 BJ RET"}}},
    {128, 0, "50", {{0, 0, ""}, {0, 1, "SH JBK"}, {35, 5, "BK BJ RET"}}},
    {128, 0, "tdp", {{0, 1, "SH JBK"}, {35, 4, "BK SH"}}},
};

// Byte skews of the pointers: segment-0 loads, segment-1 loads, segment-0 store,
// segment-1 store.
struct Skews {
    int k0, k1, k2, k3;
};

struct Loop {
    std::string v;  // xmm or ymm

    std::string reg(int n) const { return v + std::to_string(n); }
    static std::string mem(const char* base, std::int64_t disp) {
        return std::string("[") + base + " + " + hex(disp) + "]";
    }

    std::string chunkLabel(int b, int c) const {
        std::string l = "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
                        std::to_string(6 * b + c);
        return b == 0 && c == 0 && v == "xmm" ? l + "_C0T0" : l;
    }
    static std::string fullRecipe(int b, int c) {
        if (b == kBlocks - 1 && c == 5) return "F1 F2 ST BJ RET";
        return c % 2 == 0 ? "F1 F2 SH ST" : "F1 F2 ST SH";
    }

    // Store address by the chunk number: [r8], [r14 + E], [r14 + E], [r10 + D] in turn.
    static std::string store(int n) {
        switch (n % 4) {
        case 0: return "[r8]";
        case 3: return mem("r10", kBiasLo);
        default: return mem("r14", kBiasHi);
        }
    }

    OpRenderer renderer(int b, int c) const {
        return [this, b, c](const std::string& op, std::vector<std::string>& lines) {
            const int n = 6 * b + c;
            const bool crossed = (b / 6) % 2 == 1, phase1 = (b / 9) % 2 == 1, even = c % 2 == 0;
            if (op == "F1" || op == "F2") {
                const bool first = op == "F1";
                if (even) {
                    int acc = first ? 2 * c : 2 * c + 2;
                    std::string m = crossed
                                        ? (first ? mem("rcx", kBiasHi + 0x40) : mem("rdx", kBiasHi - 0x40))
                                        : (first ? mem("rax", kBiasLo) : mem("rbx", kBiasLo));
                    lines.push_back("vfmsub231pd " + reg(acc) + ", " + reg(acc) + ", " + m);
                } else {
                    int acc = first ? 2 * c + 1 : 2 * c - 1;
                    std::string m = crossed
                                        ? (first ? mem("rbx", kBiasLo - 0x40) : mem("rax", kBiasLo + 0x40))
                                        : (first ? mem("rdx", kBiasHi) : mem("rcx", kBiasHi));
                    lines.push_back("vfmadd132pd " + reg(acc) + ", " + reg(b % 2 == 1 ? 13 : acc) + ", " + m);
                }
            } else if (op == "SH") {
                lines.push_back(even ? "vshufps " + reg(12) + ", " + reg(14) + ", " + reg(14) + ", 0x4e"
                                     : "vshufps " + reg(12) + ", " + reg(15) + ", " + reg(15) + ", 0x1b");
            } else if (op == "ST") {
                int value = even != phase1 ? 14 : 15;
                lines.push_back((even ? "vmovups " : "vmovupd ") + store(n) + ", " + reg(value));
            } else if (op == "JBK")
                lines.push_back("jmp bk");
            else if (op == "BK")
                lines.push_back("bk:");
            else if (op == "BJ")
                lines.push_back("jmp r12");
            else if (op == "RET")
                lines.push_back("ret");
            else
                return false;
            return true;
        };
    }
};

void prologue(KernelTemplate& t, AsmWriter& out, const KernelDef& k, const Skews& s, int pauses) {
    const bool narrow = k.width == 128;
    const std::string v = narrow ? "xmm" : "ymm", mov = narrow ? "movups" : "vmovups";
    const std::string lo = "[rip + xmm_ld1_data0_LO + " + hex(s.k0) + "]";
    const std::string hi = "[rip + xmm_ld1_data1_HI + " + hex(s.k1) + "]";
    t.storeArgumentsFromCopies();
    t.resetX87();
    t.copyImageBytes();
    t.copySegments();
    t.loadMxcsr();
    t.pointer("rax", "xmm_ld1_data0_LO", 0, s.k0, kBiasLo, "rax_save_place");
    t.pointer("rbx", "xmm_ld2_data0_LO", 0, s.k0, kBiasLo);
    t.pointer("rcx", "xmm_ld1_data1_HI", 1, s.k1, kBiasHi);
    t.pointer("rdx", "xmm_ld2_data1_HI", 1, s.k1, kBiasHi, "rdx_save_place");
    // Accumulators of the even chunks from segment 0, of the odd chunks from segment 1;
    // register 7 follows segment 0 at 128 bits.
    for (int r : {0, 2, 4, 6, 8, 10, 12}) t.prime(v + std::to_string(r), lo, mov);
    for (int r : {1, 3, 5}) t.prime(v + std::to_string(r), hi, mov);
    t.prime(v + "7", narrow ? lo : hi, mov);
    for (int r : {9, 11, 15}) t.prime(v + std::to_string(r), hi, mov);
    out.ins("lea r15, [rip + adj_xmm_data1_HI]");
    t.prime(v + "13", "[r15]", mov);
    t.prime(v + "14", "[rip + store_data0_LO]", mov);
    t.pointer("r10", "store_data0_LO", 0, s.k2, kBiasLo);
    t.pointer("r8", "store_data0_LO", 0, s.k2, 0);
    t.prime(v + "15", "[rip + store_data1_HI]", mov);
    t.pointer("r14", "store_data1_HI", 1, s.k3, kBiasHi);
    t.pointer("r9", "store_data1_HI", 1, s.k3, 0);
    t.cacheFill("r13", "r12", "r11", cacheFillLabels());
    t.pauses(pauses);
    t.loopEntry("r12");
    if (k.barrier) t.startBarrier();
    t.jumpInto("r12");
}

// Prologue pauses by level.
int pausesOf(const std::string& level) { return level == "100" || level == "90" ? 28 : 20; }

}  // namespace

bool buildCvtSt(const KernelDef& k, AsmWriter& out) {
    if ((k.width != 128 && k.width != 256) || k.slot != "t0" || (k.width == 256 && k.level != "100")) {
        std::fprintf(stderr, "%s: cvt st is built for t0 at 128 bits and at 256 bits level 100\n",
                     k.name.c_str());
        return false;
    }
    const LevelEdits* edits = k.level == "100" ? nullptr : findLevelEdits(kLevels, k, 0);
    if (k.level != "100" && edits == nullptr) {
        std::fprintf(stderr, "%s: no cut point for level %s\n", k.name.c_str(), k.level.c_str());
        return false;
    }
    const Skews skews = k.width == 128 ? Skews{0x2f, 0x2d, 0x2e, 0x2f} : Skews{0x1f, 0x1d, 0x1e, 0x1f};
    Loop loop{k.width == 128 ? "xmm" : "ymm"};

    std::vector<ImageChunk> chunks;
    for (int b = 0; b < kBlocks; ++b)
        for (int c = 0; c < 6; ++c) {
            ImageChunk chunk;
            chunk.labels.push_back(loop.chunkLabel(b, c));
            chunk.lines = renderRecipe(chunkRecipe(edits, b, c, Loop::fullRecipe(b, c)), loop.renderer(b, c));
            chunks.push_back(chunk);
        }

    KernelTemplate t(out, 0, false, "_data1_SEGBEGIN", "r13");
    beginSource(out, k);
    prologue(t, out, k, skews, pausesOf(k.level));
    out.blank();
    emitImage(out, t.mainLabel(), t.segEndLabel(), chunks);
    endSource(out, k, cvtData(0));
    return true;
}
