// The cvt smt family at 512 bits: the five-chunk blocks of the cvt smt loops in EVEX
// form, two blocks per KiB (slot 0: one block per 0x200 bytes; slot 1: blocks at +0 and
// +0xa0 of each KiB). Memory chunks (0, 2, 3) load a whole line into their own register,
// every chunk stores one 64-bit integer, branch chunks (1, 4) end in an always-taken
// compare and branch. The loop copy moves a fixed number of quadwords, so each image is
// followed by fill up to that length.
#include <cstdio>

#include "chunk_recipe.h"
#include "families.h"
#include "kernel_template.h"
#include "loop_image.h"

namespace {

// Operations: F1/F2 the chunk's FMAs in issue order, LD the line load, ST8 the 8-byte
// store, CMP/BR the compare and branch, JBK the early jump to bk, BK the label bk, BJ the
// back jump, RET the closing ret.
const std::vector<LevelEdits> kLevels = {
    {512, 0, "90", {{1, 2, "F1 F2 LD ST8 JBK"}}},
    {512, 0, "80", {{0, 3, "F1 F2 LD ST8 JBK"}}},
    {512, 0, "70", {{0, 2, "F1 F2 JBK LD ST8"}}},
    {512, 0, "60", {{0, 1, "JBK ST8 CMP BR"}}},
    {512, 0, "50", {{0, 0, "LD"}, {0, 1, "JBK ST8 CMP BR"}}},
    {512, 0, "tdp", {{18, 0, "F1 F2 LD ST8 JBK"}}},
    {512, 1, "90", {{1, 0, "F1 F2 ST8 LD JBK"}}},
    {512, 1, "80", {{0, 3, "F1 F2 ST8 LD JBK"}}},
    {512, 1, "70", {{0, 2, "F1 JBK"}}},
    {512, 1, "60", {{0, 1, "JBK ST8 CMP BR"}, {0, 2, "F1"}}},
    {512, 1, "50", {{0, 0, "LD"}, {0, 1, "JBK ST8 CMP BR"}, {0, 2, "F1"}}},
    {512, 1, "tdp", {{7, 0, "F1 F2 ST8 LD JBK"}}},
};

// The turbo loops: the chunks of block 0 that they keep.
const std::vector<LevelEdits> kTurbo = {
    {512, 0, "turbo", {{0, 0, "F1 F2 LD"}, {0, 1, "JBK"}, {0, 2, "BK BJ RET"}}},
    {512, 1, "turbo", {{0, 0, "F1 BJ RET"}}},
};

struct Slot {
    int slot;
    int blocks;
    unsigned copyQuads;  // quadwords the prologue copies from the first loop label
    std::uint64_t loopOffset;
    int pauses;
};

const Slot kSlots[2] = {{0, 64, 0xff0, 0x101000, 28}, {1, 16, 0x800, 0x101d40, 31}};

struct Loop {
    const Slot& s;

    std::uint32_t blockPosition(int b) const {
        return s.slot == 0 ? b * 0x200u : (b / 2) * 0x400u + (b % 2) * 0xa0u;
    }
    bool startsDsbSet(int b) const { return b > 0 && (s.slot == 0 || b % 2 == 0); }
    std::string suffix() const { return "_C0T" + std::to_string(s.slot); }
    std::string chunkLabel(int b, int c) const {
        return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
               std::to_string(5 * b + c) + suffix();
    }
    bool isLast(int b, int c) const { return b == s.blocks - 1 && c == 4; }

    std::string fullRecipe(int b, int c) const {
        if (isLast(b, c)) return "F1 F2 ST8 BJ RET";
        bool memory = c == 0 || c == 2 || c == 3;
        if (s.slot == 0) return memory ? "F1 F2 LD ST8" : "F1 F2 ST8 CMP BR";
        return memory ? "F1 F2 ST8 LD" : "F1 F2 ST8 CMP BR";
    }

    // Accumulator pair of chunk c; with n even a takes zmm9 and a' zmm11, else the reverse.
    std::string fma(int b, int c, int which) const {
        static const int pairs[5][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {8, 10}};
        int n = 5 * b + c;
        int s1 = n % 2 == 0 ? 9 : 11, s2 = n % 2 == 0 ? 11 : 9;
        // Slot 0 issues a first; slot 1 a' first, except in the image's last chunk.
        bool aFirst = s.slot == 0 || isLast(b, c);
        bool useA = (which == 0) == aFirst;
        int acc = useA ? pairs[c][0] : pairs[c][1], mul = useA ? s1 : s2;
        std::string a = "zmm" + std::to_string(acc), m = "zmm" + std::to_string(mul);
        if (s.slot == 0) return "vfmsub231pd " + a + ", " + a + ", " + m;
        return "vfmadd132pd " + a + ", " + (b % 2 == 1 ? std::string("zmm13") : a) + ", " + m;
    }

    OpRenderer renderer(int b, int c, bool cut) const {
        return [this, b, c, cut](const std::string& op, std::vector<std::string>& lines) {
            const std::string value = s.slot == 0 ? "r11" : "r12";
            if (op == "F1" || op == "F2")
                lines.push_back(fma(b, c, op == "F1" ? 0 : 1));
            else if (op == "LD")
                lines.push_back(
                    s.slot == 0 ? "vmovups zmm" + std::to_string(16 + c) + ", [rax + " + hex(kBiasLo) + "]"
                                : "vmovupd zmm" + std::to_string(16 + c) + ", [rcx + " + hex(kBiasHi) + "]");
            else if (op == "ST8")
                lines.push_back("mov qword ptr [r8], " + value);
            else if (op == "CMP")
                lines.push_back(s.slot == 0 ? "cmp r11, r12" : "cmp r12, r12");
            else if (op == "BR")
                lines.push_back((s.slot == 0 ? "jne " : "je ") +
                                (c == 1 ? chunkLabel(b, 2) : chunkLabel(b + 1, 0)));
            else if (op == "JBK")
                lines.push_back("jmp bk");
            else if (op == "BK")
                lines.push_back("bk:");
            else if (op == "BJ") {
                if (cut) lines.push_back("bk:");
                lines.push_back("jmp r15");
            } else if (op == "RET")
                lines.push_back("ret");
            else
                return false;
            return true;
        };
    }
};

DataLayout cvt512Data(const Slot& s) {
    DataLayout d;
    const std::uint64_t lo = 0x0010000000000001ull, neg = 0xbfffffffffffffffull;
    const std::uint64_t pat5a = 0x5a5a5a5a5a5a5a5aull, patA5 = 0xa5a5a5a5a5a5a5a5ull;
    d.argumentPad = s.slot == 0 ? 8 : 0;
    d.segment1Label = s.slot == 0 ? "_data1b_SEGBEGIN" : "_data2b_SEGBEGIN";
    // The slots differ only in the first two lines: slot 0 primes from the first and
    // loads the second in its loop; slot 1 reads neither.
    d.add(0, 0x000, "zmm_ld1_data0_LO", s.slot == 0 ? repeatQuad(lo, 8) : skewedLine(lo, 2, 47));
    d.add(0, 0x040, "", s.slot == 0 ? repeatQuad(pat5a, 8) : skewedLine(neg, 2, 47));
    d.add(0, 0xd00, "", skewedLine(neg, 2, 47));
    d.add(0, 0xd40, "zmm_ld2_data0_LO", skewedLine(lo, 2, 47));
    d.add(0, 0x8080, "store_data0_LO", repeatQuad(pat5a, 8));
    d.add(0, 0x80c0, "fp_mask_LO", word32(0x1f80));
    d.add(0, 0x80c4, "cmp_data_0", word64(patA5));
    d.add(0, 0x80cc, "cmp_data_1", word64(pat5a));
    addCacheFillLines(d);
    d.add(1, 0xf000, "zmm_ld1_data1_HI", repeatQuad(neg, 8));
    d.add(1, 0xf040, "", repeatQuad(patA5, 8));
    d.add(1, 0xfd00, "", skewedLine(lo, 2, 45));
    d.add(1, 0xfd40, "zmm_ld2_data1_HI", skewedLine(neg, 2, 45));
    d.add(1, 0xff00, "adj_zmm_data1_HI", repeatQuad(0x3ffffffffffffff9ull, 8));
    d.add(1, 0xff40, "store_data1_HI", repeatQuad(patA5, 8));
    addControlWords(d, 0xff80, s.loopOffset, {"rax_save_place", "rdx_save_place"});
    return d;
}

void prologue(KernelTemplate& t, AsmWriter& out, const Slot& s, bool barrier) {
    const bool t0 = s.slot == 0;
    t.storeArgumentsFromCopies();
    t.copyImageQuads(s.copyQuads);
    t.copySegments();
    t.loadMxcsr();
    t.pointer("rax", "zmm_ld1_data0_LO", 0, t0 ? 0x40 : 0x1f, kBiasLo, "rax_save_place");
    t.pointer("rbx", "zmm_ld2_data0_LO", 0, 0x1f, kBiasLo);
    t.pointer("rcx", "zmm_ld1_data1_HI", 1, 0x40, kBiasHi);
    t.pointer("rdx", "zmm_ld2_data1_HI", 1, t0 ? 0 : 0x1d, kBiasHi, "rdx_save_place");
    const std::string through = t0 ? "r14" : "r15";
    out.ins("lea " + through + ", [rip + " + (t0 ? "zmm_ld1_data0_LO" : "zmm_ld1_data1_HI") + "]");
    for (int r : {0, 2, 4, 6, 8, 10, 12, 1, 3, 5, 7, 9, 11, 15})
        t.prime("zmm" + std::to_string(r), "[" + through + "]");
    t.prime("zmm13", "[rip + adj_zmm_data1_HI]");
    t.prime("zmm14", "[rip + store_data0_LO]");
    t.pointer("r10", "store_data0_LO", 0, 0x1e, t0 ? kBiasLo : kBiasHi);
    if (t0)
        t.pointer("r8", "store_data0_LO", 0, 0, 0);
    else
        t.pointer("r8", "store_data1_HI", 1, 0, 0);
    t.prime("zmm15", "[rip + store_data1_HI]");
    t.pointer("r14", "store_data1_HI", 1, 0x1f, kBiasHi);
    t.pointer("r9", "store_data1_HI", 1, 0x1f, 0);
    t.cacheFill("r13", "r12", "r11", cacheFillLabels());
    // Branch operands: slot 0 compares two different values, slot 1 a value with itself.
    out.ins("lea r9, [rip + cmp_data_0]");
    out.ins("mov r11, qword ptr [r9]");
    if (t0) {
        out.ins("mov r12, r11");
        out.ins("sub r12, 1");
    } else {
        out.ins("lea r9, [rip + cmp_data_1]");
        out.ins("mov r12, qword ptr [r9]");
    }
    t.pauses(s.pauses);
    t.loopEntry("r15");
    if (barrier) t.startBarrier();
    t.jumpInto("r15");
}

}  // namespace

bool buildCvtSmt512(const KernelDef& k, AsmWriter& out) {
    if (k.width != 512 || (k.slot != "t0" && k.slot != "t1")) {
        std::fprintf(stderr, "%s: cvt smt512 is built at 512 bits for t0 and t1\n", k.name.c_str());
        return false;
    }
    Slot s = kSlots[k.slot == "t1" ? 1 : 0];
    const bool turbo = k.level == "turbo";
    const LevelEdits* edits =
        k.level == "100" ? nullptr : findLevelEdits(turbo ? kTurbo : kLevels, k, s.slot);
    if (k.level != "100" && edits == nullptr) {
        std::fprintf(stderr, "%s: no cut point for level %s\n", k.name.c_str(), k.level.c_str());
        return false;
    }
    const bool cut = !turbo && editsUse(edits, "JBK");
    Loop loop{s};
    if (turbo) s.blocks = 1;

    std::vector<ImageChunk> chunks;
    for (int b = 0; b < s.blocks; ++b) {
        for (int c = 0; c < 5; ++c) {
            std::string recipe = chunkRecipe(edits, b, c, turbo ? "-" : loop.fullRecipe(b, c));
            if (recipe == "-") continue;
            ImageChunk chunk;
            if (c == 0 || c == 2) {
                chunk.placed = true;
                chunk.position = loop.blockPosition(b) + (c == 2 ? 0x40 : 0);
            }
            if (c == 0 && loop.startsDsbSet(b))
                chunk.labels.push_back("next_dsb_set_" + std::to_string(5 * b - 1) + loop.suffix());
            chunk.labels.push_back(loop.chunkLabel(b, c));
            chunk.lines = renderRecipe(recipe, loop.renderer(b, c, cut));
            chunks.push_back(chunk);
        }
    }

    KernelTemplate t(out, s.slot, s.slot == 1, s.slot == 0 ? "_data1b_SEGBEGIN" : "_data2b_SEGBEGIN", "r13");
    beginSource(out, k);
    prologue(t, out, s, k.barrier);
    out.blank();
    emitImage(out, t.mainLabel(), t.segEndLabel(), chunks);
    // The fixed-length copy reads this far behind the first loop label; int3 bytes, never run.
    out.ins(".org " + t.mainLabel() + " + " + hex(s.copyQuads * 8) + ", 0xcc");
    endSource(out, k, cvt512Data(s));
    return true;
}
