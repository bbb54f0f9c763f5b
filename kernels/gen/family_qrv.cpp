// The qrv family: one 128-bit nopvp pair. Chunks go in pairs of 0x80 bytes (the second
// chunk at +0x33, then nops); every chunk is two memory-source FMAs, two stores, one
// load and a compare and branch, of which the first of a pair falls through and the
// second jumps over the nops. Slot 0 works on segment 0 with vfmsub231pd, slot 1 on
// segment 1 with vfmadd132pd. A pass ends at the back jump of block 13; blocks 14 to
// 22 follow it in the image by the same rule and are never run.
#include <cstdio>

#include "chunk_recipe.h"
#include "families.h"
#include "kernel_template.h"
#include "loop_image.h"

namespace {

constexpr int kBlocks = 23;
constexpr int kPassBlocks = 14;

// What the two slots mirror: instructions, pointers and compares.
struct Slot {
    int slot;
    std::uint64_t loopOffset;
    const char* fma;
    const char* load1;  // the two FMA operands, in issue order
    const char* load2;
    const char* store1;  // store of xmm14, then store of xmm15
    const char* store2;
    std::uint32_t bias;
    const char* fallThrough;  // compare of the first chunk of a pair
    const char* taken;        // compare of the second chunk
    const char* branch;
};

const Slot kSlots[2] = {
    {0, 0x10100d, "vfmsub231pd", "rax", "rbx", "r10", "r11", kBiasLo, "cmp r8, r8", "cmp r8, r9", "jne"},
    {1, 0x101ded, "vfmadd132pd", "rdx", "rcx", "r14", "r13", kBiasHi, "cmp r8, r9", "cmp r8, r8", "je"},
};

std::string chunkLabel(const Slot& s, int b, int c) {
    return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
           std::to_string(6 * b + c) + "_C0T" + std::to_string(s.slot);
}

// Operations: F1/F2 the FMAs, S1/S2 the stores, LD the load, CMP/BR the compare and
// branch to the next chunk, BJ the back jump, RET the closing ret.
std::string fullRecipe(int b, int c) {
    if (c == 5 && b == kPassBlocks - 1) return "F1 F2 S1 S2 LD CMP BJ";
    if (c == 5 && b == kBlocks - 1) return "F1 F2 S1 S2 LD CMP BJ RET";
    return "F1 F2 S1 S2 LD CMP BR";
}

OpRenderer renderer(const Slot& s, int b, int c) {
    return [&s, b, c](const std::string& op, std::vector<std::string>& lines) {
        const std::string disp = " + " + hex(s.bias) + "]";
        // Accumulators run upwards in slot 0 and downwards in slot 1.
        const int acc1 = s.slot == 0 ? 2 * c : 11 - 2 * c, acc2 = s.slot == 0 ? 2 * c + 1 : 10 - 2 * c;
        if (op == "F1")
            lines.push_back(std::string(s.fma) + " xmm" + std::to_string(acc1) + ", xmm12, [" + s.load1 +
                            disp);
        else if (op == "F2")
            lines.push_back(std::string(s.fma) + " xmm" + std::to_string(acc2) + ", xmm12, [" + s.load2 +
                            disp);
        else if (op == "S1")
            lines.push_back(std::string("vmovupd [") + s.store1 + disp + ", xmm14");
        else if (op == "S2")
            lines.push_back(std::string("vmovupd [") + s.store2 + disp + ", xmm15");
        else if (op == "LD")
            lines.push_back("vmovupd xmm13, [r12" + disp);
        else if (op == "CMP")
            lines.push_back(c % 2 == 0 ? s.fallThrough : s.taken);
        else if (op == "BR")
            lines.push_back(std::string(s.branch) + " " + chunkLabel(s, b + (c == 5), (c + 1) % 6));
        else if (op == "BJ")
            lines.push_back("jmp r15");
        else if (op == "RET")
            lines.push_back("ret");
        else
            return false;
        return true;
    };
}

// Segment 1 of the qrv sources holds its HI lines first and the cache-filling lines in
// the slots after them, so the labels' set and way do not give their places.
std::vector<std::uint32_t> cacheFillPlaces() {
    std::vector<std::uint32_t> places;
    for (std::uint32_t page = 0xa000; page <= 0xf000; page += 0x1000)
        for (std::uint32_t at : {0x000u, 0x040u, 0xd00u, 0xd40u, 0xf00u, 0xf40u, 0xf80u}) {
            if (at >= 0xf00 && page != 0xf000) continue;
            if (page + at > 0xad00) places.push_back(page + at);
        }
    return places;
}

DataLayout qrvData(const Slot& s) {
    DataLayout d;
    const std::uint64_t two = 0x4000000000000001ull, pat5a = 0x5a5a5a5a5a5a5a5aull,
                        patA5 = 0xa5a5a5a5a5a5a5a5ull;
    d.add(0, 0x000, "xmm_ld1_data0_LO_C0", repeatQuad(two, 8));
    d.add(0, 0x040, "xmm_st2_data0_LO_C0", repeatQuad(pat5a, 8));
    d.add(0, 0x080, "xmm_ld0_data0_LO_C0", repeatQuad(0x4000000000000002ull, 8));
    d.add(0, 0xd00, "", skewedLine(0xbfffffffffffffffull, 4, 31));
    d.add(0, 0xd40, "xmm_ld2_data0_LO_C0", repeatQuad(two, 8));
    d.add(0, 0x8080, "xmm_st1_data0_LO_C0", repeatQuad(pat5a, 8));
    d.add(0, 0x80c0, "fp_mask_LO_C0", word32(0x1f80));
    d.add(0, 0x80c4, "cmp_data_0_C0", word64(pat5a));
    d.add(0, 0x80cc, "cmp_data_1_C0", word64(patA5));
    d.add(1, 0x9000, "adj_xmm_data1_HI_C0", repeatQuad(0x3ffffffffffffff9ull, 8));
    d.add(1, 0x9040, "xmm_st1_data1_HI_C0", repeatQuad(patA5, 8));
    d.add(1, 0x9d00, "xmm_ld0_data1_HI_C0", repeatQuad(0xbffffffffffffffdull, 8));
    d.add(1, 0x9d40, "xmm_ld1_data1_HI_C0", repeatQuad(0x3ffffffffffffffeull, 8));
    d.add(1, 0xa000, "xmm_st2_data1_HI_C0", repeatQuad(patA5, 8));
    // Never read: 0xff bytes, then four quadwords with only their lowest bit set.
    std::vector<std::uint8_t> mixture = repeatQuad(~0ull, 4), low = repeatQuad(1, 4);
    mixture.insert(mixture.end(), low.begin(), low.end());
    d.add(1, 0xa040, "", mixture);
    d.add(1, 0xad00, "xmm_ld2_data1_HI_C0", repeatQuad(0x3ffffffffffffffeull, 8));
    std::vector<std::string> labels = cacheFillLabels();
    std::vector<std::uint32_t> places = cacheFillPlaces();
    for (std::size_t i = 0; i < labels.size(); ++i) d.add(1, places[i], labels[i], repeatQuad(~0ull, 8));
    addControlWords(d, 0xffc0, s.loopOffset,
                    {"rax_save_place", "rbx_save_place", "rcx_save_place", "rdx_save_place"});
    return d;
}

void prologue(KernelTemplate& t, const Slot& s) {
    const bool t0 = s.slot == 0;
    t.storeArguments();
    t.resetX87();
    t.copyImageBytes();
    t.copySegments();
    t.loadMxcsr("fp_mask_LO_C0");
    const std::string ld0 = t0 ? "[rip + xmm_ld0_data0_LO_C0]" : "[rip + xmm_ld0_data1_HI_C0]";
    for (int r : {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15})
        t.prime("xmm" + std::to_string(r), ld0);
    t.prime("xmm12", t0 ? "[rip + xmm_ld1_data0_LO_C0]" : "[rip + adj_xmm_data1_HI_C0]");
    t.pointer("rax", "xmm_ld1_data0_LO_C0", 0, 0, kBiasLo);
    t.pointer("rbx", "xmm_ld1_data0_LO_C0", 0, 0x10, kBiasLo);
    t.pointer("rcx", "xmm_ld1_data1_HI_C0", 1, 0, kBiasHi);
    t.pointer("rdx", "xmm_ld1_data1_HI_C0", 1, 0x10, kBiasHi);
    t.prime("xmm14", t0 ? "[rip + xmm_st1_data0_LO_C0]" : "[rip + xmm_st1_data1_HI_C0]");
    t.prime("xmm15", t0 ? "[rip + xmm_st1_data0_LO_C0]" : "[rip + xmm_st1_data1_HI_C0]");
    auto storePointers = [&t](bool lo, bool hi) {
        if (lo) {
            t.pointer("r10", "xmm_st1_data0_LO_C0", 0, 0, kBiasLo);
            t.pointer("r11", "xmm_st1_data0_LO_C0", 0, 0x20, kBiasLo);
        }
        if (hi) {
            t.pointer("r13", "xmm_st1_data1_HI_C0", 1, 0, kBiasHi);
            t.pointer("r14", "xmm_st1_data1_HI_C0", 1, 0x20, kBiasHi);
        }
    };
    storePointers(true, true);
    t.branchOperands(t0 ? "cmp_data_0_C0" : "cmp_data_1_C0");
    if (t0)
        t.cacheFill("r14", "r13", "r12", cacheFillLabels());
    else
        t.cacheFill("r11", "r10", "r12", cacheFillLabels());
    // The cache fill used two pointer registers: set them again.
    storePointers(!t0, t0);
    if (t0)
        t.pointer("r12", "xmm_ld1_data0_LO_C0", 0, 0x20, kBiasLo);
    else
        t.pointer("r12", "xmm_ld1_data1_HI_C0", 1, 0x20, kBiasHi);
    t.pauses(28);
    t.loopEntry("r15");
    t.jumpInto("r15");
}

}  // namespace

bool buildQrv(const KernelDef& k, AsmWriter& out) {
    if (k.width != 128 || (k.slot != "t0" && k.slot != "t1") || k.level != "100" || k.barrier) {
        std::fprintf(stderr, "%s: qrv is built at 128 bits, level 100, without a barrier\n", k.name.c_str());
        return false;
    }
    const Slot& s = kSlots[k.slot == "t1" ? 1 : 0];
    std::vector<ImageChunk> chunks;
    for (int b = 0; b < kBlocks; ++b)
        for (int c = 0; c < 6; ++c) {
            ImageChunk chunk;
            if (c % 2 == 0) {
                chunk.placed = true;
                chunk.position = b * 0x180u + (c / 2) * 0x80u;
            }
            chunk.labels.push_back(chunkLabel(s, b, c));
            chunk.lines = renderRecipe(fullRecipe(b, c), renderer(s, b, c));
            chunks.push_back(chunk);
        }

    KernelTemplate t(out, s.slot, s.slot == 1, "_data1_SEGBEGIN", "r15");
    beginSource(out, k);
    prologue(t, s);
    out.blank();
    emitImage(out, t.mainLabel(), t.segEndLabel(), chunks);
    endSource(out, k, qrvData(s));
    return true;
}
