// The cvt smt family at 128 and 256 bits: blocks of five chunks (memory chunks 0, 2
// and 3, branch chunks 1 and 4), chunk 2 at +0x40 of its block, one block per 0x200
// bytes in slot 0 and three per 0x400 in slot 1. Levels below 100 are the full loop
// with the chunk edits of the tables below; the turbo kernels have loops of their own.
#include <cstdio>

#include "chunk_recipe.h"
#include "families.h"
#include "kernel_template.h"
#include "loop_image.h"

namespace {

// Cut points of the level kernels: F1/F2 the chunk's first/second FMA, LD the load,
// ST the vector store, ST8 the 8-byte store, CMP/BR the compare and branch, JBK the
// early jump to bk.
const std::vector<LevelEdits> kLevels = {
    {128, 0, "90", {{6, 0, "F1 F2 LD ST JBK"}}},
    {128, 0, "80", {{2, 0, "F1 F2 LD ST JBK"}}},
    {128, 0, "70", {{0, 0, "F2 LD JBK ST"}}},
    {128, 0, "60", {{0, 0, "F1 ST JBK"}}},
    {128, 0, "50", {{0, 0, "ST JBK"}}},
    {128, 0, "tdp", {{3, 2, "F1 F2 LD ST JBK"}}},
    {128, 1, "90", {{2, 3, "F1 F2 ST LD JBK"}}},
    {128, 1, "80", {{1, 2, "F1 F2 ST LD JBK"}}},
    {128, 1, "70", {{0, 0, "F2 ST JBK"}}},
    {128, 1, "60", {{0, 0, "F1 JBK LD"}}},
    {128, 1, "50", {{0, 0, "LD JBK"}}},
    {128, 1, "tdp", {{2, 4, "F1 F2 JBK ST CMP BR"}}},
    {256, 0, "90", {{0, 3, "F1 F2 JBK"}}},
    {256, 0, "80", {{0, 3, "JBK"}}},
    {256, 0, "70", {{0, 1, "F1 F2 JBK"}, {0, 2, "-"}, {0, 3, "-"}}},
    {256, 0, "60", {{0, 0, "F1 F2 JBK"}, {0, 1, "F1 F2"}, {0, 2, "-"}, {0, 3, "-"}}},
    {256, 0, "50", {{0, 0, "LD JBK"}, {0, 1, "F1 F2"}, {0, 2, "-"}, {0, 3, "-"}}},
    {256, 0, "tdp", {{2, 0, "F1 F2 LD ST JBK"}}},
    {256, 1, "90", {{0, 2, "F1 F2 ST LD JBK"}}},
    {256, 1, "80", {{0, 2, "JBK"}}},
    {256, 1, "70", {{0, 1, "F1 F2 JBK ST CMP BR"}, {0, 2, ""}}},
    {256, 1, "60", {{0, 0, "F1 F2 JBK ST LD"}, {0, 1, "F1 F2 JBK ST CMP BR"}, {0, 2, ""}}},
    {256, 1, "50", {{0, 0, "F1 JBK ST LD"}, {0, 1, "F1 F2 JBK ST CMP BR"}, {0, 2, ""}}},
    {256, 1, "tdp", {{2, 0, "F1 F2 ST LD JBK"}}},
};

// The turbo loops: the chunks of block 0, the last one ending the image.
const std::vector<LevelEdits> kTurbo = {
    {128, 0, "turbo", {{0, 0, "ST BJ RET"}}},
    {128, 1, "turbo", {{0, 0, "ST BJ RET"}}},
    {256, 0, "turbo", {{0, 0, "LD ST"}, {0, 1, "ST8 CMP BR"}, {0, 2, "LD ST BJ RET"}}},
    {256, 1, "turbo", {{0, 0, "F2 ST BJ RET"}}},
};

// Geometry and instruction choice of one smt loop. Chunk (b, c) has the whole-image index n = 5 *
// b + c.
struct CvtLoop {
    int slot;
    std::string v;  // xmm or ymm
    int width;
    int blocks;

    std::uint32_t blockPosition(int b) const {
        // Slot 0 places blocks 0x200 apart. Slot 1 packs three blocks per 0x400 at steps of 0xa0,
        // so b = 4 lands at 0x400 + 0xa0 = 0x4a0.
        return slot == 0 ? b * 0x200u : (b / 3) * 0x400u + (b % 3) * 0xa0u;
    }
    // In slot 0 every block after the first opens a new set. In slot 1 only b = 3, 6, 9 and so on
    // do, the first block of each 0x400 group.
    bool startsDsbSet(int b) const { return b > 0 && (slot == 0 || b % 3 == 0); }
    std::string chunkLabel(int b, int c) const {
        return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
               std::to_string(5 * b + c) + "_C0T" + std::to_string(slot);
    }
    bool isLast(int b, int c) const { return b == blocks - 1 && c == 4; }

    std::string defaultRecipe(int b, int c) const {
        // The image's final chunk swaps its compare and branch for the back jump and ret. Slot 0
        // at 256 bits keeps the 8-byte store there.
        if (isLast(b, c)) return slot == 0 && width == 256 ? "F1 F2 ST8 BJ RET" : "F1 F2 ST BJ RET";
        bool memory = c == 0 || c == 2 || c == 3;
        if (slot == 0) return memory ? "F1 F2 LD ST" : "F1 F2 ST8 CMP BR";
        return memory ? "F1 F2 ST LD" : "F1 F2 ST CMP BR";
    }

    std::string reg(int n) const { return v + std::to_string(n); }

    // The two FMAs of chunk (b, c) in emission order.
    std::string fma(int b, int c, int which) const {
        static const int pairs[5][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {8, 10}};
        // Accumulators come from pairs by chunk, and the multipliers alternate with n. For slot 0,
        // b = 0, c = 1 gives n = 1: F1 is vfmsub231pd on reg 1 by reg 11, and F2 is on reg 3 by
        // reg 9.
        int n = 5 * b + c;
        int a = pairs[c][0], a2 = pairs[c][1];
        int s = n % 2 == 0 ? 9 : 11, s2 = n % 2 == 0 ? 11 : 9;
        if (slot == 0) {
            int acc = which == 0 ? a : a2, mul = which == 0 ? s : s2;
            return "vfmsub231pd " + reg(acc) + ", " + reg(acc) + ", " + reg(mul);
        }
        // Slot 1 issues a' first, except in the image's last chunk.
        bool aFirst = isLast(b, c);
        bool useA = (which == 0) == aFirst;
        int acc = useA ? a : a2, mul = useA ? s : s2;
        // Odd blocks add reg 13, so slot 1 at b = 1, c = 0 (n = 5, not last) emits F1 as
        // vfmadd132pd reg 2, reg 13, reg 9.
        int addend = b % 2 == 1 ? 13 : acc;
        return "vfmadd132pd " + reg(acc) + ", " + reg(addend) + ", " + reg(mul);
    }

    std::string storeLine(int n) const {
        // The store base alternates with n but restarts every 27 chunks. n = 26 and n = 27 both
        // use r10, and n = 28 uses r14.
        return n % 27 % 2 == 0 ? "[r10 + 0x5a5a5a5a]" : "[r14 + 0x25a5a5a5]";
    }

    // Chunk 1 branches to chunk 2 of its block. Any other chunk branches to chunk 0 of the next
    // block.
    std::string branchTarget(int b, int c) const { return c == 1 ? chunkLabel(b, 2) : chunkLabel(b + 1, 0); }

    OpRenderer renderer(int b, int c, bool cut) const {
        return [this, b, c, cut](const std::string& op, std::vector<std::string>& lines) {
            int n = 5 * b + c;
            if (op == "F1")
                lines.push_back(fma(b, c, 0));
            else if (op == "F2")
                lines.push_back(fma(b, c, 1));
            else if (op == "LD")
                lines.push_back(slot == 0 ? "vmovups " + reg(12) + ", [rax + 0x5a5a5a5a]"
                                          : "vmovupd " + reg(12) + ", [rcx + 0x25a5a5a5]");
            else if (op == "ST")
                lines.push_back(slot == 0 ? "vmovups " + storeLine(n) + ", " + reg(14)
                                          : "vmovupd " + storeLine(n) + ", " + reg(15));
            else if (op == "ST8")
                lines.push_back("mov qword ptr [r8], r11");
            else if (op == "CMP")
                lines.push_back(slot == 0 ? "cmp r11, r12" : "cmp r12, r12");
            else if (op == "BR")
                lines.push_back((slot == 0 ? "jne " : "je ") + branchTarget(b, c));
            else if (op == "JBK")
                lines.push_back("jmp bk");
            else if (op == "BJ") {
                // With a JBK cut, bk sits just before the back jump, which gives every early jmp
                // bk its target.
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

}  // namespace

// The data of the cvt avx128 and avx256 sources, smt and st alike.
DataLayout cvtData(int slot) {
    DataLayout d;
    const std::uint64_t lo = 0x0010000000000001ull, neg = 0xbfffffffffffffffull;
    // Each load area is a pair of lines, labelled on its first line (0x000) or second line
    // (0xd40). The _HI copies swap the two values and use skew 29 instead of 31.
    d.add(0, 0x000, "xmm_ld1_data0_LO", skewedLine(lo, 4, 31));
    d.add(0, 0x040, "", skewedLine(neg, 4, 31));
    d.add(0, 0xd00, "", skewedLine(neg, 4, 31));
    d.add(0, 0xd40, "xmm_ld2_data0_LO", skewedLine(lo, 4, 31));
    d.add(0, 0x8080, "store_data0_LO", repeatQuad(0x5a5a5a5a5a5a5a5aull, 8));
    d.add(0, 0x80c0, "fp_mask_LO", word32(0x1f80));
    addCacheFillLines(d);
    d.add(1, 0xf000, "xmm_ld1_data1_HI", skewedLine(neg, 4, 29));
    d.add(1, 0xf040, "", skewedLine(lo, 4, 29));
    d.add(1, 0xfd00, "", skewedLine(lo, 4, 29));
    d.add(1, 0xfd40, "xmm_ld2_data1_HI", skewedLine(neg, 4, 29));
    d.add(1, 0xff00, "adj_xmm_data1_HI", repeatQuad(0x3ffffffffffffff9ull, 8));
    d.add(1, 0xff40, "store_data1_HI", repeatQuad(0xa5a5a5a5a5a5a5a5ull, 8));
    // Only this control word depends on slot, so the smt and st sources share everything else.
    addControlWords(d, 0xff80, slot == 0 ? 0x101000 : 0x101e00, {"rax_save_place", "rdx_save_place"});
    return d;
}

namespace {

// Prologue of the cvt smt and st kernels at 128 and 256 bits.
void prologue(KernelTemplate& t, AsmWriter& out, const CvtLoop& loop, bool barrier) {
    const std::string& v = loop.v;
    t.resetX87();
    t.storeArgumentsFromCopies();
    t.copyImageBytes();
    t.copySegments();
    t.loadMxcsr();
    t.pointer("rax", "xmm_ld1_data0_LO", 0, 0x1f, kBiasLo, "rax_save_place");
    t.pointer("rbx", "xmm_ld2_data0_LO", 0, 0x1f, kBiasLo);
    t.pointer("rcx", "xmm_ld1_data1_HI", 1, 0x1d, kBiasHi);
    t.pointer("rdx", "xmm_ld2_data1_HI", 1, 0x1d, kBiasHi, "rdx_save_place");
    // This register is only a temporary base. r14 is later repointed at store_data1_HI and r15
    // becomes the loop entry, so all priming from it has to come first.
    const std::string through = loop.slot == 0 ? "r14" : "r15";
    out.ins(
        "lea " + through + ", [rip + " +
        (loop.slot == 0 ? std::string("xmm_ld1_data0_LO + 0x1f") : std::string("xmm_ld1_data1_HI + 0x1d")) +
        "]");
    // Accumulators and multipliers all start from one skewed address of the slot's own load area.
    // Registers 13, 14 and 15 get the addend and the two store values the loop reads.
    for (int r : {0, 2, 4, 6, 8, 10, 12, 1, 3, 5, 7, 9, 11, 15})
        t.prime(v + std::to_string(r), "[" + through + "]");
    t.prime(v + "13", "[rip + adj_xmm_data1_HI]");
    t.prime(v + "14", "[rip + store_data0_LO]");
    // r10 and r14 carry kBiasLo and kBiasHi for stores with a large displacement. r8 and r9 get no
    // bias, for the plain [r8] store.
    t.pointer("r10", "store_data0_LO", 0, 0x1e, kBiasLo);
    t.pointer("r8", "store_data0_LO", 0, 0x1e, 0);
    t.prime(v + "15", "[rip + store_data1_HI]");
    t.pointer("r14", "store_data1_HI", 1, 0x1f, kBiasHi);
    t.pointer("r9", "store_data1_HI", 1, 0x1f, 0);
    t.cacheFill("r13", "r12", "r11", cacheFillLabels());
    t.pauses(28);
    // BJ's jmp r15 reuses this entry on every pass. The optional barrier comes before the first
    // jump in.
    t.loopEntry("r15");
    if (barrier) t.startBarrier();
    t.jumpInto("r15");
}

}  // namespace

// Checks width and slot, picks the level's edits and renders each chunk's recipe. It then writes
// the header, prologue, image and data in that order.
bool buildCvtSmt(const KernelDef& k, AsmWriter& out) {
    if ((k.width != 128 && k.width != 256) || (k.slot != "t0" && k.slot != "t1")) {
        std::fprintf(stderr, "%s: cvt smt is built at 128 and 256 bits for t0 and t1\n", k.name.c_str());
        return false;
    }
    int slot = k.slot == "t1" ? 1 : 0;
    // Slot 0 gets 40 blocks (200 chunks). Slot 1 gets 20 (100 chunks), with its last block at 6 *
    // 0x400 + 0xa0 = 0x18a0.
    CvtLoop loop{slot, k.width == 128 ? "xmm" : "ymm", k.width, slot == 0 ? 40 : 20};

    const LevelEdits* edits = nullptr;
    bool turbo = k.level == "turbo";
    if (turbo) {
        edits = findLevelEdits(kTurbo, k, slot);
        // A turbo image is block 0 only, rendered from its table rows alone.
        loop.blocks = 1;
    } else if (k.level != "100") {
        edits = findLevelEdits(kLevels, k, slot);
    }
    // Level 100 is the unedited loop. Any other level, turbo included, fails without a row for its
    // width and slot.
    if ((turbo || k.level != "100") && edits == nullptr) {
        std::fprintf(stderr, "%s: no cut point for level %s\n", k.name.c_str(), k.level.c_str());
        return false;
    }
    const bool cut = !turbo && editsUse(edits, "JBK");

    std::vector<ImageChunk> chunks;
    // A turbo image has as many chunks as table rows, so 256-bit slot 0 turbo renders chunks 0 to
    // 2.
    int chunksPerBlock = turbo ? static_cast<int>(edits->edits.size()) : 5;
    for (int b = 0; b < loop.blocks; ++b) {
        for (int c = 0; c < chunksPerBlock; ++c) {
            // A table recipe replaces the default. A "-" recipe drops the chunk and its labels,
            // while an empty one still emits the labels.
            std::string recipe = chunkRecipe(edits, b, c, turbo ? "" : loop.defaultRecipe(b, c));
            if (recipe == "-") continue;
            ImageChunk chunk;
            // Only chunks 0 and 2 get fixed positions, with chunk 2 at 0x40 past its block start.
            if (c == 0 || c == 2) {
                chunk.placed = true;
                chunk.position = loop.blockPosition(b) + (c == 2 ? 0x40 : 0);
            }
            // The set label takes the total index of the chunk before it, so block 3 in slot 1
            // gives next_dsb_set_14_C0T1.
            if (c == 0 && loop.startsDsbSet(b))
                chunk.labels.push_back("next_dsb_set_" + std::to_string(5 * b - 1) + "_C0T" +
                                       std::to_string(slot));
            chunk.labels.push_back(loop.chunkLabel(b, c));
            chunk.lines = renderRecipe(recipe, loop.renderer(b, c, cut));
            chunks.push_back(chunk);
        }
    }

    KernelTemplate t(out, slot, slot == 1, "_data1_SEGBEGIN", "r13");
    beginSource(out, k);
    prologue(t, out, loop, k.barrier);
    out.blank();
    emitImage(out, t.mainLabel(), t.segEndLabel(), chunks);
    // cvtData(slot) defines the labels that the prologue and the loop address, so its slot must
    // match the loop's.
    endSource(out, k, cvtData(slot));
    return true;
}
