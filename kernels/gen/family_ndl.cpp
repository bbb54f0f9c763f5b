// The ndl and ndl_d families: ten loop kinds (pvp, nopvp and 2fma, by width and slot),
// each a run of chunk pairs at a pitch of 0x80 bytes, every chunk made by the rule of
// its kind from its block and chunk numbers. A level kernel is the full loop of its
// kind with the per-kernel edits of kCuts: instructions removed or a compare inserted
// before the cut, and the cut itself, an early jump to `bk` (or `jmp r15`).
#include <cstdio>
#include <initializer_list>

#include "families.h"
#include "kernel_template.h"
#include "loop_image.h"

namespace {

enum class Kind { Pvp, Pvp512, Fma, Nopvp, Nopvp512 };

// An instruction of a chunk, by its place in the rule of the kind (0 = first).
struct Slot {
    // Running chunk number n, the same n that rule() and label() take.
    int chunk;
    // Position in rule(n) before any removal or inserted compare, so an index keeps its meaning
    // whatever else the entry removes.
    int index;
};

// Per-kernel loop edits. chunk < 0: the full loop.
struct NdlCut {
    const char* name;
    int chunk;  // running chunk number that holds the cut
    // Counts emitted instructions, inserted compares included and removed ones excluded. The jump
    // is placed only in front of an emitted instruction, so it appears only when after is below
    // the number of instructions that chunk emits.
    int after;  // instructions of that chunk (as edited) that run before it
    // When a slot is both listed here and in compareBefore, as kAvx256T0Removed and
    // kAvx256T0Compare do for {2, 2}, the compare takes that instruction's place.
    std::vector<Slot> removed;
    std::vector<Slot> compareBefore;  // `cmp r8, r9` inserted in front of these
    bool cutToR15 = false;            // the cut is `jmp r15`, and there is no `bk`
    // Zero means the bias from kindFacts is used; a nonzero value replaces it in buildNdl.
    std::uint32_t hiBias = 0;         // segment-1 pointer bias when not the kind's own
};

// chunk 0.1 loses its compare, chunk 0.2 has `cmp r8, r9` for its load and shuffle
const std::vector<Slot> kAvx256T0Removed = {{1, 4}, {2, 2}, {2, 3}};
// The ndl_d avx256 t0 entries use this pair too, so changing it changes both families.
const std::vector<Slot> kAvx256T0Compare = {{2, 2}};

// Looked up by exact kernel name in findCut, and the first match wins. Example:
// ndl_avx128_smt_pvp_t0_tdp, a pvp t0 loop, cuts in chunk 1 with after 4. That chunk's rule is
// fma, fma, load, load, `cmp r8, r9`, `jne`, so `jmp.d32 bk` lands in front of the compare. The
// t1_100 entry has chunk -1 and only supplies its segment-1 bias.
const NdlCut kCuts[] = {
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
    {"ndl_avx256_smt_pvp_t0_90", 4, 2, kAvx256T0Removed, kAvx256T0Compare},
    {"ndl_avx256_smt_pvp_t1_90", 2, 1, {}, {}},
    {"ndl_avx256_smt_pvp_t0_80", 3, 0, kAvx256T0Removed, kAvx256T0Compare},
    {"ndl_avx256_smt_pvp_t1_80", 1, 1, {}, {}},
    {"ndl_avx256_smt_pvp_t0_70", 2, 0, {{1, 3}, {1, 4}}, {}},
    {"ndl_avx256_smt_pvp_t1_70", 1, 0, {}, {}},
    {"ndl_avx256_smt_pvp_t0_60", 1, 0, {{0, 2}, {0, 3}}, {}},
    {"ndl_avx256_smt_pvp_t1_60", 0, 2, {}, {}},
    {"ndl_avx256_smt_pvp_t0_50", 0, 1, {}, {}},
    {"ndl_avx256_smt_pvp_t1_50", 0, 1, {}, {}},
    {"ndl_avx256_smt_pvp_t0_pmaxapp", 3, 0, kAvx256T0Removed, kAvx256T0Compare},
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
    {"ndl_d_avx256_smt_pvp_t0_90", 8, 4, kAvx256T0Removed, kAvx256T0Compare},
    {"ndl_d_avx256_smt_pvp_t0_80", 3, 2, kAvx256T0Removed, kAvx256T0Compare},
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
    {"ndl_d_avx512_smt_pvp_t1_100", -1, 0, {}, {}, false, kBiasHi},
    {"ndl_d_avx512_smt_pvp_t1_90", 3, 3, {{0, 0}, {0, 3}, {0, 4}, {1, 0}}, {}},
    {"ndl_d_avx512_smt_pvp_t1_80", 1, 1, {{0, 0}}, {}},
    {"ndl_d_avx512_smt_pvp_t1_70", 0, 2, {{0, 0}}, {}},
    {"ndl_d_avx512_smt_pvp_t1_60", 0, 1, {{0, 0}, {0, 1}}, {}},
    {"ndl_d_avx512_smt_pvp_t1_50", 0, 1, {}, {}},
};

// Linear scan with exact string equality; returns nullptr when no entry has the name, which
// buildNdl accepts only at level 100.
const NdlCut* findCut(const std::string& name) {
    for (const NdlCut& c : kCuts)
        if (name == c.name) return &c;
    return nullptr;
}

// True when any slot matches both chunk and index; an empty list matches nothing.
bool contains(const std::vector<Slot>& slots, int chunk, int index) {
    for (const Slot& s : slots)
        if (s.chunk == chunk && s.index == index) return true;
    return false;
}

// What sets the kinds apart besides their chunk rule.
struct KindFacts {
    // Kept so that chunks() and rule() can branch on the kind without the width.
    Kind kind;
    // Selects the rule half in rule(), the `_C0T` label suffix and the prologue group.
    int slot;  // 0: t0 and light kernels, 1: t1
    // Passed only to ndlData, which hands it to addControlWords.
    std::uint32_t loopOffset;
    // Passed to the KernelTemplate constructor; true only for slot 1 of Pvp and Nopvp.
    bool below;  // image copied to R - loop_offset
    // Divides the running chunk number into block and chunk: 6 for Fma, 8 for the others.
    int chunksPerBlock;
    std::uint32_t hiBias;  // segment-1 pointer bias
};

// Width matters only for Nopvp512's bias; the other kinds fix everything from kind and slot.
KindFacts kindFacts(Kind kind, int width, int slot) {
    bool wide = width == 512;
    switch (kind) {
    case Kind::Pvp: return {kind, slot, slot == 0 ? 0x10101eu : 0x101de5u, slot == 1, 8, kBiasLo};
    case Kind::Pvp512: return {kind, slot, slot == 0 ? 0x101024u : 0x101ddcu, false, 8, kBiasLo};
    case Kind::Fma: return {kind, slot, slot == 0 ? 0x10101bu : 0x10105bu, false, 6, kBiasHi};
    case Kind::Nopvp: return {kind, slot, slot == 0 ? 0x101013u : 0x101dedu, slot == 1, 8, kBiasLo};
    case Kind::Nopvp512:
        return {kind, slot, slot == 0 ? 0x101019u : 0x101de7u, false, 8, wide ? kBiasHi : kBiasLo};
    }
    // Reached only for a value outside the five kinds, and then gives zeroed facts.
    return {};
}

// Renders the whole loop image as text. cutDone_ is set the first time the cut is emitted and
// never cleared, so one NdlLoop serves exactly one kernel.
class NdlLoop {
public:
    NdlLoop(const KindFacts& facts, const std::string& v, const NdlCut* cut, std::uint32_t hiBias)
        : f_(facts), v_(v), cut_(cut), hi_(hex(hiBias)) {}

    // 18 chunks are three Fma blocks of 6; 16 are two blocks of 8.
    int chunks() const { return f_.kind == Kind::Fma ? 18 : 16; }
    // Only then does the last chunk carry the `bk:` label that the cut jumps to.
    bool cutToBk() const { return cut_ && cut_->chunk >= 0 && !cut_->cutToR15; }

    // Example: n = 11 in a slot-1 kind with 8 chunks per block gives
    // block_1_chunk_3_tot_chunk_11_C0T1.
    std::string label(int n) const {
        return "block_" + std::to_string(n / f_.chunksPerBlock) + "_chunk_" +
               std::to_string(n % f_.chunksPerBlock) + "_tot_chunk_" + std::to_string(n) + "_C0T" +
               std::to_string(f_.slot);
    }

    // The instructions of chunk n in rule order, before any edit.
    std::vector<std::string> rule(int n) const {
        // c is the place in the block, p the pair, q the half of the pair, and a the first
        // accumulator. Example: c = 5 gives p = 2, q = 1 and a = 9, so the pvp fmas use
        // accumulators 9 and 11.
        int c = n % f_.chunksPerBlock, p = c / 2, q = c % 2, a = 4 * p + q;
        // Only the image's final chunk differs: it ends without a branch, and outside the pvp
        // kinds without a compare.
        bool last = n == chunks() - 1;
        const std::string lo = hex(kBiasLo);
        std::vector<std::string> r;
        switch (f_.kind) {
        case Kind::Pvp:
            if (f_.slot == 0) {
                // t0 subtracts into accumulators a and a + 2 with multiplier 16 and register 18.
                r = {fma("vfmsub231pd", a, 16, 18), fma("vfmsub231pd", a + 2, 16, 18)};
                if (q == 0) {
                    r.push_back(load("vmovups", 23, "rbx", lo));
                    r.push_back(p % 2 == 0 ? shuffle(24, 21, 20) : shuffle(24, 20, 21));
                } else {
                    r.push_back(load("vmovups", 23, "rdx", hi_));
                    r.push_back(p % 2 == 0 ? load("vmovups", 22, "rcx", hi_)
                                           : load("vmovups", 22, "rax", lo));
                }
            } else {
                // t1 adds, issuing a + 2 before a, with multiplier 17 and register 19.
                r = {fma("vfmadd132pd", a + 2, 17, 19), fma("vfmadd132pd", a, 17, 19)};
                if (q == 0) {
                    r.push_back(store("vmovupd", "r11", lo, 30));
                    r.push_back(store("vmovupd", "r10", lo, 28));
                } else {
                    r.push_back(store("vmovupd", "r14", hi_, 29));
                    // Odd chunks of even pairs get a second store, so t1 chunk sizes vary; removed
                    // indices and after values must follow that.
                    if (p % 2 == 0) r.push_back(store("vmovupd", "r13", hi_, 27));
                }
            }
            break;
        case Kind::Pvp512:
            // Every 512-bit pvp chunk has three instructions before its compare, whatever q is.
            if (f_.slot == 0)
                r = {fma("vfmsub231pd", a + 2, 16, 18), shuffle(24, 20, 21), load("vmovups", 22, "rax", lo)};
            else
                r = {fma("vfmadd132pd", a, 17, 19), shuffle(24, 21, 20), load("vmovupd", 23, "rcx", hi_)};
            break;
        case Kind::Fma:
            if (f_.slot == 0) {
                // Fma accumulators come from c alone, 2c and 2c + 1, giving 0 to 11 over the six
                // chunks. The loads are always xmm registers, whatever the width.
                r = {fma("vfmsub231pd", 2 * c, 12, 14), fma("vfmsub231pd", 2 * c + 1, 12, 14)};
                r.push_back(q == 0 ? load128(20, "rax", lo) : load128(22, "rcx", hi_));
                r.push_back(q == 0 ? load128(21, "rbx", lo) : load128(23, "rdx", hi_));
            } else {
                r = {fma("vfmadd132pd", 2 * c + 1, 13, 15), fma("vfmadd132pd", 2 * c, 13, 15)};
                r.push_back(q == 0 ? load128(24, "rax", lo) : load128(26, "rcx", hi_));
                r.push_back(q == 0 ? load128(25, "rbx", lo) : load128(27, "rdx", hi_));
            }
            break;
        case Kind::Nopvp:
            if (f_.slot == 0) {
                // the image's last chunk exchanges the two accumulators
                r = {fmaMem("vfmsub231pd", last ? 15 : a, 16, "rax", lo),
                     fmaMem("vfmsub231pd", last ? 13 : a + 2, 16, "rbx", lo),
                     store("vmovups", "r10", lo, q == 0 ? 28 : 27),
                     store("vmovups", "r11", lo, q == 0 ? 30 : 29)};
            } else {
                // t1 reads through rdx and rcx with the segment-1 bias and stores through r14 and
                // r13.
                r = {fmaMem("vfmadd132pd", a + 2, 17, "rdx", hi_), fmaMem("vfmadd132pd", a, 17, "rcx", hi_),
                     store("vmovupd", "r14", hi_, q == 0 ? 30 : 29),
                     store("vmovupd", "r13", hi_, q == 0 ? 28 : 27)};
            }
            break;
        case Kind::Nopvp512:
            // 512-bit nopvp t0 uses the single-precision form, vfmsub231ps, while t1 uses
            // vfmadd132pd.
            if (f_.slot == 0) {
                // the image's last chunk stores through r11 first
                r = {fmaMem("vfmsub231ps", a, 16, "rax", lo), fmaMem("vfmsub231ps", a + 2, 16, "rbx", lo),
                     store8(last ? "r11" : "r10", lo), store8(last ? "r10" : "r11", lo)};
            } else {
                r = {fmaMem("vfmadd132pd", a + 2, 17, "rdx", hi_), fmaMem("vfmadd132pd", a, 17, "rcx", hi_),
                     store8("r14", hi_), store8("r13", hi_)};
            }
            break;
        }
        // Chunk end: t0 even `cmp r8, r8`, odd `cmp r8, r9`, both `jne`; t1 the other way
        // round with `je`. The last chunk keeps its compare only in the pvp kinds.
        bool pvp = f_.kind == Kind::Pvp || f_.kind == Kind::Pvp512;
        // Example: t1 even chunk, q = 0 and slot 1, gives false, so it compares r8 with r9.
        bool sameRegs = (q == 0) == (f_.slot == 0);
        if (!last || pvp) r.push_back(sameRegs ? "cmp r8, r8" : "cmp r8, r9");
        // Each chunk branches to the label of the next; the last has no successor, and the image
        // tail from chunk() follows it instead.
        if (!last) r.push_back(std::string(f_.slot == 0 ? "jne " : "je ") + label(n + 1));
        return r;
    }

    // Chunk n as the kernel has it: edits applied, the cut in place, the image tail.
    std::vector<std::string> chunk(int n) const {
        // Relies on cutDone_, so chunks must be requested once each, in ascending n.
        std::vector<std::string> rules = rule(n), out;
        int ran = 0;
        auto emit = [&](const std::string& ins) {
            // Checked before each emitted instruction, so the jump precedes the instruction whose
            // emitted position equals after; with after 0 it opens the chunk.
            if (cut_ && n == cut_->chunk && ran == cut_->after && !cutDone_) {
                out.push_back(cut_->cutToR15 ? "jmp r15" : "jmp.d32 bk");
                cutDone_ = true;
            }
            out.push_back(ins);
            ++ran;
        };
        for (int i = 0; i < static_cast<int>(rules.size()); ++i) {
            // Inserted first, so for a slot that is also removed the compare sits where that
            // instruction was.
            if (cut_ && contains(cut_->compareBefore, n, i)) emit("cmp r8, r9");
            if (!(cut_ && contains(cut_->removed, n, i))) emit(rules[i]);
        }
        // The tail of the last chunk: a cut to `bk` lands on `jmp r15`, and the ret follows it.
        if (n == chunks() - 1) {
            if (cutToBk()) out.push_back("bk:");
            out.push_back("jmp r15");
            out.push_back("ret");
        }
        return out;
    }

private:
    // Register name from the vector prefix, e.g. "ymm" and 23 give ymm23.
    std::string reg(int n) const { return v_ + std::to_string(n); }
    std::string fma(const char* op, int a, int b, int c) const {
        return std::string(op) + " " + reg(a) + ", " + reg(b) + ", " + reg(c);
    }
    std::string fmaMem(const char* op, int a, int b, const char* base, const std::string& bias) const {
        return std::string(op) + " " + reg(a) + ", " + reg(b) + ", [" + base + " + " + bias + "]";
    }
    std::string load(const char* op, int a, const char* base, const std::string& bias) const {
        return std::string(op) + " " + reg(a) + ", [" + base + " + " + bias + "]";
    }
    // Always an xmm register, used by the Fma loops at any width.
    std::string load128(int a, const char* base, const std::string& bias) const {
        return "vmovups xmm" + std::to_string(a) + ", [" + base + " + " + bias + "]";
    }
    std::string store(const char* op, const char* base, const std::string& bias, int a) const {
        return std::string(op) + " [" + base + " + " + bias + "], " + reg(a);
    }
    // Writes the 64-bit r8 rather than a vector register.
    std::string store8(const char* base, const std::string& bias) const {
        return std::string("mov qword ptr [") + base + " + " + bias + "], r8";
    }
    std::string shuffle(int a, int b, int c) const {
        return "vshufpd " + reg(a) + ", " + reg(b) + ", " + reg(c) + ", 1";
    }

    KindFacts f_;
    std::string v_;
    const NdlCut* cut_;
    std::string hi_;
    // Mutable because chunk() is const but must record that the single cut has been placed.
    mutable bool cutDone_ = false;
};

// Line labels: by width (xmm_, ymm_, zmm_); the 2fma sources keep xmm_ and add _C0.
struct Labels {
    // The prefix is "xmm_", "ymm_" or "zmm_"; the suffix is empty except "_C0" for 2fma.
    std::string prefix, suffix;
    std::string line(const char* kind, int segment) const {
        // Example: prefix "ymm_", kind "ld1", segment 1 gives ymm_ld1_data1_HI.
        return prefix + kind + (segment == 0 ? "_data0_LO" : "_data1_HI") + suffix;
    }
    // Example: the 2fma labels give adj_xmm_data1_HI_C0.
    std::string adj() const { return "adj_" + prefix + "data1_HI" + suffix; }
    std::string word(const char* name) const { return name + suffix; }
    // Memory operand addressed relative to rip.
    std::string at(const std::string& label) const { return "[rip + " + label + "]"; }
};

// Lays out the data lines that the prologue primes from and the loop touches. Segment 0 holds the
// LO lines and compare words, segment 1 the HI lines, and the save slots follow at 0xffc0. singles
// only changes the ld0 and ld1 patterns of segment 0.
DataLayout ndlData(const Labels& l, bool singles, std::uint32_t loopOffset) {
    DataLayout d;
    const std::uint64_t ld1 = singles ? 0x4000000140000001ull : 0x4000000000000001ull;
    const std::uint64_t ld0 = singles ? 0x4000000240000002ull : 0x4000000000000002ull;
    const std::uint64_t storeLo = 0x5a5a5a5a5a5a5a5aull, storeHi = 0xa5a5a5a5a5a5a5a5ull;
    const std::uint64_t hi = 0x3ffffffffffffffeull;
    d.add(0, 0x000, l.line("ld1", 0), repeatQuad(ld1, 8));
    d.add(0, 0x040, l.line("st1", 0), repeatQuad(storeLo, 8));
    d.add(0, 0x080, l.line("ld0", 0), repeatQuad(ld0, 8));
    // Unlabelled line, so nothing in this file refers to it by name.
    d.add(0, 0xd00, "", repeatQuad(~0ull, 8));
    d.add(0, 0xd40, l.line("ld2", 0), repeatQuad(ld1, 8));
    d.add(0, 0x8080, l.line("st2", 0), repeatQuad(storeLo, 8));
    d.add(0, 0x80c0, l.word("fp_mask_LO"), word32(0x1f80));
    d.add(0, 0x80c4, l.word("cmp_data_0"), word64(storeLo));
    d.add(0, 0x80cc, l.word("cmp_data_1"), word64(storeHi));
    addCacheFillLines(d);
    d.add(1, 0xf000, l.line("ld1", 1), repeatQuad(hi, 8));
    d.add(1, 0xf040, l.line("st2", 1), repeatQuad(storeHi, 8));
    d.add(1, 0xfd00, "", repeatQuad(~0ull, 8));
    d.add(1, 0xfd40, l.line("ld2", 1), repeatQuad(hi, 8));
    d.add(1, 0xff00, l.adj(), repeatQuad(0x3ffffffffffffff9ull, 8));
    d.add(1, 0xff40, l.line("st1", 1), repeatQuad(storeHi, 8));
    d.add(1, 0xff80, l.line("ld0", 1), repeatQuad(0xbffffffffffffffdull, 8));
    // The four save slots named here are the ones the prologue passes when it sets the load
    // pointers.
    addControlWords(d, 0xffc0, loopOffset,
                    {"rax_save_place", "rbx_save_place", "rcx_save_place", "rdx_save_place"});
    return d;
}

// Step 7 to 9 of the prologue: priming, pointers, branch operands, cache fill, in the
// order of each group (A: pvp t0, B: pvp t1, C: 512-bit pvp, D: 2fma, E: nopvp).
class NdlPrologue {
public:
    // Holds references to the template, writer and labels, so all three must outlive it.
    NdlPrologue(KernelTemplate& t, AsmWriter& out, const KindFacts& f, const Labels& l, const std::string& v,
                int width, std::uint32_t hiBias)
        : t_(t), out_(out), f_(f), l_(l), v_(v), width_(width), hi_(hiBias) {}

    // Picks one group by kind and slot; Fma has a single group that branches on slot inside it.
    void run() {
        bool t0 = f_.slot == 0;
        switch (f_.kind) {
        case Kind::Pvp:
            if (t0)
                groupA();
            else
                groupB();
            break;
        case Kind::Pvp512:
            if (t0)
                groupC0();
            else
                groupC1();
            break;
        case Kind::Fma: groupD(); break;
        case Kind::Nopvp:
            if (t0)
                groupE0();
            else
                groupE1();
            break;
        case Kind::Nopvp512:
            if (t0)
                groupE5120();
            else
                groupE5121();
            break;
        }
    }

private:
    std::string reg(int n, const std::string& v) const { return v + std::to_string(n); }
    // An empty v means the kernel's own vector prefix; groupD passes "ymm" to override it.
    void prime(int r, const std::string& label, const std::string& v = "") {
        t_.prime(reg(r, v.empty() ? v_ : v), l_.at(label));
    }
    // Loads through a pointer register, so that register must already be set; every group sets it
    // first.
    void primeVia(int r, const char* ptr, std::uint32_t bias) {
        t_.prime(reg(r, v_), std::string("[") + ptr + " + " + hex(bias) + "]");
    }
    void acc(const std::string& label) {
        // All sixteen accumulators from one line, even registers first.
        for (int r : {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15}) prime(r, label);
    }
    // The skew offsets the pointer, and a non-empty save names the control word that stores it.
    void lo(const char* r, const char* line, int skew = 0, const char* save = "") {
        t_.pointer(r, l_.line(line, 0), 0, skew, kBiasLo, save);
    }
    void hi(const char* r, const char* line, int skew = 0, const char* save = "") {
        t_.pointer(r, l_.line(line, 1), 1, skew, hi_, save);
    }
    // the 512-bit t1 load pointers are formed with + data1_offset (above R, never written)
    void hiAbove(const char* r, const char* line, const char* save) {
        // Like hi(), but kSegment1AboveR stands where the segment number goes.
        t_.pointer(r, l_.line(line, 1), kSegment1AboveR, 0, hi_, save);
    }
    void branchOperands(const char* word) { t_.branchOperands(l_.word(word)); }
    // t0's fill uses r14 and r13, pointers that the t0 loop rules never read.
    void fillT0() { t_.cacheFill("r14", "r13", "r12", cacheFillLabels()); }
    // t1's fill uses r11 and r10, which the pvp t1 loop stores through, so groupB sets them again
    // afterwards.
    void fillT1() { t_.cacheFill("r11", "r10", "r12", cacheFillLabels()); }
    void primeAll(std::initializer_list<int> regs, const std::string& label) {
        for (int r : regs) prime(r, label);
    }
    // The HI load pointers, saved for the next run.
    void hiLoads(bool above) {
        if (above) {
            hiAbove("rcx", "ld1", "rcx_save_place");
            hiAbove("rdx", "ld2", "rdx_save_place");
        } else {
            hi("rcx", "ld1", 0, "rcx_save_place");
            hi("rdx", "ld2", 0, "rdx_save_place");
        }
    }
    // t0 groups open with the accumulators, the multiplier and the saved LO load pointers.
    void openT0(const char* accLine) {
        // Opening with the accumulators fills all sixteen before any other register is primed.
        acc(l_.line(accLine, 0));
        prime(16, l_.line("ld1", 0));
        lo("rax", "ld1", 0, "rax_save_place");
        lo("rbx", "ld2", 0, "rbx_save_place");
    }
    // t1 groups open with the accumulators, the adjusted multiplier and the saved HI load pointers.
    void openT1(const char* accLine, bool above) {
        acc(l_.line(accLine, 1));
        prime(17, l_.adj());
        hiLoads(above);
    }
    // Store pointers, branch operands and cache fill close every group but 2fma.
    void closeT0(int r11Skew) {
        // The second store pointer is skewed by r11Skew bytes: 0x20 in the A and E0 groups, 0 in
        // the 512-bit ones.
        lo("r10", "st1");
        lo("r11", "st1", r11Skew);
        branchOperands("cmp_data_0");
        fillT0();
    }
    void closeT1(int r14Skew) {
        hi("r13", "st1");
        hi("r14", "st1", r14Skew);
        branchOperands("cmp_data_1");
        fillT1();
    }

    void groupA() {
        openT0("ld1");
        // The pvp t0 loop also loads through rcx and rdx, and primeVia(20, "rcx") below needs rcx
        // set.
        hiLoads(false);
        primeAll({28, 30, 27, 29}, l_.line("st1", 0));
        primeAll({22, 23}, l_.line("st1", 1));
        primeVia(18, "rax", kBiasLo);
        primeVia(20, "rcx", hi_);
        primeVia(21, "rax", kBiasLo);
        closeT0(0x20);
    }
    void groupB() {
        // The pvp t1 loop stores through r10 and r11 as well as r13 and r14.
        openT1("ld0", false);
        // the loop multiplies by xmm19: load it from the relocated ld1 HI line, so that it
        // is the same on every run (the 512-bit t1 kernels load zmm19 the same way)
        primeVia(19, "rcx", hi_);
        primeAll({28, 30}, l_.line("st1", 0));
        primeAll({27, 29}, l_.line("st1", 1));
        closeT1(0x20);
        // Set again because fillT1 borrowed r10 and r11.
        lo("r10", "st1");
        lo("r11", "st1", 0x20);
    }
    void groupC0() {
        // Opens from ld0, unlike groupA, and sets no HI load pointers, since the 512-bit t0 rule
        // loads only through rax.
        openT0("ld0");
        primeVia(18, "rax", kBiasLo);
        prime(21, l_.line("st1", 0));
        prime(20, l_.line("st2", 1));
        primeAll({28, 30, 27, 29}, l_.line("st1", 0));
        closeT0(0);
    }
    void groupC1() {
        // Passing true makes rcx and rdx come from hiAbove.
        openT1("ld1", true);
        primeVia(19, "rcx", hi_);
        prime(20, l_.line("st2", 1));
        prime(21, l_.line("st1", 0));
        primeAll({28, 30, 27, 29}, l_.line("st1", 1));
        closeT1(0);
    }
    // The 2fma group sets all eight pointers with no saves and no skew, whichever slot runs. It
    // writes r8 and r9 itself instead of calling branchOperands.
    void groupD() {
        bool t0 = f_.slot == 0;
        acc(t0 ? l_.line("ld0", 0) : l_.line("ld1", 1));
        prime(12, l_.line("ld1", 0));
        prime(13, l_.adj());
        lo("rax", "ld1");
        lo("rbx", "ld2");
        hi("rcx", "ld1");
        hi("rdx", "ld2");
        primeVia(14, "rax", kBiasLo);
        primeVia(15, "rcx", hi_);
        // Always ymm, whatever the kernel's own prefix.
        for (int r : {28, 30, 27, 29}) prime(r, t0 ? l_.line("st1", 0) : l_.line("st1", 1), "ymm");
        lo("r10", "st1");
        lo("r11", "st1");
        hi("r13", "st1");
        hi("r14", "st1");
        // r8 follows the slot, while r9 always holds cmp_data_1; in t1 both come from the same
        // word.
        out_.ins("mov r8, qword ptr " + l_.at(l_.word(t0 ? "cmp_data_0" : "cmp_data_1")));
        out_.ins("mov r9, qword ptr " + l_.at(l_.word("cmp_data_1")));
        // the fill borrows two pointer registers; they are set again after it
        if (t0) {
            fillT0();
            hi("r13", "st1");
            hi("r14", "st1");
        } else {
            fillT1();
            lo("r10", "st1");
            lo("r11", "st1");
        }
    }
    void groupE0() {
        openT0("ld1");
        hiLoads(false);
        primeAll({28, 30, 27, 29}, l_.line("st1", 0));
        closeT0(0x20);
    }
    void groupE1() {
        openT1("ld0", false);
        // At 256 bits registers 28 and 30 are primed from the HI line; at other widths from the LO
        // line.
        primeAll({28, 30}, l_.line("st1", width_ == 256 ? 1 : 0));
        primeAll({27, 29}, l_.line("st1", 1));
        closeT1(0x20);
    }
    void groupE5120() {
        openT0("ld0");
        // 512-bit nopvp also primes 20 to 23, which the loop rules do not name.
        primeAll({20, 22, 21, 23, 28, 30, 27, 29}, l_.line("st1", 0));
        closeT0(0);
    }
    void groupE5121() {
        openT1("ld0", true);
        primeAll({20, 22, 21, 23, 28, 30, 27, 29}, l_.line("st1", 1));
        closeT1(0);
    }

    KernelTemplate& t_;
    AsmWriter& out_;
    KindFacts f_;
    const Labels& l_;
    std::string v_;
    int width_;
    std::uint32_t hi_;
};

bool buildNdl(const KernelDef& k, AsmWriter& out, Kind kind) {
    // Any slot other than "t1" counts as t0.
    int slot = k.slot == "t1" ? 1 : 0;
    bool wide = k.width == 512;
    // The 512-bit pvp and nopvp loops have their own rules, so the kind is swapped here before any
    // lookup that depends on it.
    if ((kind == Kind::Pvp || kind == Kind::Nopvp) && wide)
        kind = kind == Kind::Pvp ? Kind::Pvp512 : Kind::Nopvp512;
    if (kind == Kind::Fma && !wide) {
        std::fprintf(stderr, "%s: the 2fma loops are 512 bits wide\n", k.name.c_str());
        return false;
    }
    const NdlCut* cut = findCut(k.name);
    // Level 100 builds the full loop whether or not an entry exists; any other level needs an
    // entry that places a cut.
    if (k.level != "100" && (cut == nullptr || cut->chunk < 0)) {
        std::fprintf(stderr, "%s: no cut point for level %s\n", k.name.c_str(), k.level.c_str());
        return false;
    }
    KindFacts f = kindFacts(kind, k.width, slot);
    // Example: ndl_d_avx512_smt_pvp_t1_100 supplies kBiasHi, which replaces the kind's own bias
    // for both the loop and the prologue.
    std::uint32_t hiBias = cut && cut->hiBias ? cut->hiBias : f.hiBias;
    // Any width that is neither 128 nor 256 gets zmm.
    std::string v = k.width == 128 ? "xmm" : k.width == 256 ? "ymm" : "zmm";
    Labels labels = kind == Kind::Fma ? Labels{"xmm_", "_C0"} : Labels{v + "_", ""};
    // Only t0 of the 512-bit pvp and nopvp kinds uses the singles patterns.
    bool singles = slot == 0 && (kind == Kind::Pvp512 || kind == Kind::Nopvp512);

    NdlLoop loop(f, v, cut, hiBias);
    std::vector<ImageChunk> chunks;
    // the unreachable filling of the full 2fma t1 loop is zero bytes
    std::uint8_t fill = kind == Kind::Fma && slot == 1 && k.level == "100" ? 0x00 : 0x90;
    for (int n = 0; n < loop.chunks(); ++n) {
        ImageChunk c;
        // Even chunks are placed at the start of their 0x80-byte pair, e.g. n = 6 at 0x180; odd
        // chunks carry no position and follow their pair's first.
        if (n % 2 == 0) {
            c.placed = true;
            c.position = (n / 2) * 0x80u;
            c.fill = fill;
        }
        c.labels.push_back(loop.label(n));
        c.lines = loop.chunk(n);
        chunks.push_back(c);
    }

    // The slot and the below flag from kindFacts decide how the template copies the image.
    KernelTemplate t(out, slot, f.below, "_data1_SEGBEGIN", "rsi");
    // This order is required: arguments, x87 reset, image and segment copies and MXCSR come before
    // the prologue primes registers from the copied data.
    beginSource(out, k);
    t.storeArguments();
    t.resetX87();
    t.copyImageBytes();
    t.copySegments();
    t.loadMxcsr(labels.word("fp_mask_LO"));
    // Temporary object; its references stay valid for the single run() call.
    NdlPrologue(t, out, f, labels, v, k.width, hiBias).run();
    t.pauses(28);
    // r15 holds the loop entry that jumpInto uses and that the tail's `jmp r15` returns through.
    t.loopEntry("r15");
    if (k.barrier) t.startBarrier();
    t.jumpInto("r15");
    out.blank();
    emitImage(out, t.mainLabel(), t.segEndLabel(), chunks);
    // The data uses the label set and singles chosen above, so register priming and data lines
    // share the same names.
    endSource(out, k, ndlData(labels, singles, f.loopOffset));
    return true;
}

}  // namespace

// The three entry points differ only in the kind; width-based remapping and checks happen in
// buildNdl.
bool buildNdlPvp(const KernelDef& k, AsmWriter& out) { return buildNdl(k, out, Kind::Pvp); }
bool buildNdlNopvp(const KernelDef& k, AsmWriter& out) { return buildNdl(k, out, Kind::Nopvp); }
bool buildNdl2fma(const KernelDef& k, AsmWriter& out) { return buildNdl(k, out, Kind::Fma); }
