#pragma once
// Figures of every power kernel as the kernel list and its loop rules give them: image lengths, label
// positions, nop runs, the work of one pass and the data segments. They are written
// down by hand (kernel_figures.cpp), not derived from the generator, so that tests compare the built
// kernels with those rules. Shared by tests/kernels and bench/.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace figures {

struct LabelAt {
    const char* label;
    std::uint32_t offset;  // from the first loop label
};

struct NopRun {
    const char* before;  // the run of 0x90 bytes ends right before this label
    int count;
};

// Chunk placement of a full loop; kOwn: every chunk label is listed in `labels`.
// The other kinds list their full loop's chunks through fullLoopChunks().
enum class Geometry {
    kOwn,
    kCvtSmtT0,
    kCvtSmtT1,
    kCvt512T0,
    kCvt512T1,
    kCvtSt,
    kQrvT0,
    kQrvT1,
    // ndl kinds, t0 then t1 of each
    kNdlPvpT0,
    kNdlPvpT1,
    kNdlPvp512T0,
    kNdlPvp512T1,
    kNdl2fmaT0,
    kNdl2fmaT1,
    kNdlNopvpT0,
    kNdlNopvpT1,
    kNdlNopvp512T0,
    kNdlNopvp512T1
};

struct Window {
    std::int64_t fromR;  // offset from the round address R
    std::uint32_t length;
};

struct Kernel {
    const char* name;
    int width;
    bool barrier;
    int pauses;
    std::uint64_t loopOffset;
    bool below;  // image copied to R - loop_offset
    std::uint32_t imageLength;
    std::int64_t bk;  // -1: no bk label
    Geometry geometry;
    int chunkLabels, dsbLabels;
    int passInstructions;  // non-nop instructions of a pass before the cut jump or back jump
    int passJumps;         // 1: back jump only; 2: cut jump and back jump
    int passNops;          // filling nops a pass runs
    int passFmas;
    std::vector<LabelAt> labels;       // chunk labels away from their full-loop place
    std::vector<const char*> missing;  // chunk labels the cut removes
    std::vector<NopRun> nops;          // nop runs that differ from the full loop
    std::int64_t passEnd = -1;         // offset of the jump that ends a pass; -1: the final back jump
};

// ---- cvt smt 128 and 256 bits ------------------------------------------------------
// Slot 0: block b at b * 0x200; slot 1: (b div 3) * 0x400 + (b mod 3) * 0xa0.
// Chunks at +0x00, +0x1b, +0x40, +0x5b, +0x76 of their block.
inline std::uint32_t cvtSmtChunkOffset(Geometry g, int b, int c) {
    static const std::uint32_t inBlock[5] = {0x00, 0x1b, 0x40, 0x5b, 0x76};
    std::uint32_t block = g == Geometry::kCvtSmtT0 ? b * 0x200u : (b / 3) * 0x400u + (b % 3) * 0xa0u;
    return block + inBlock[c];
}
inline int cvtSmtBlocks(Geometry g) { return g == Geometry::kCvtSmtT0 ? 40 : 20; }
// Nops in front of chunk 2 and in front of block b's chunk 0 in the full loop.
inline int cvtSmtNopsBefore(Geometry g, int b, int c) {
    if (g == Geometry::kCvtSmtT0) return c == 2 ? 19 : 372;
    return c == 2 ? 13 : (b % 3 == 0 ? 558 : 18);
}

// ---- ndl and ndl_d -------------------------------------------------------------------
// Chunk pairs at n / 2 * 0x80; the odd chunk right behind the even one, whose length
// (bytes) is fixed per loop kind; the pairs are filled with nops up to the next pair.
inline bool isNdl(Geometry g) { return g >= Geometry::kNdlPvpT0; }
inline int ndlKind(Geometry g) { return static_cast<int>(g) - static_cast<int>(Geometry::kNdlPvpT0); }
inline bool ndlT1(Geometry g) { return ndlKind(g) % 2 == 1; }
inline int ndlChunksPerBlock(Geometry g) { return ndlKind(g) / 2 == 2 ? 6 : 8; }
inline int ndlChunks(Geometry g) { return ndlKind(g) / 2 == 2 ? 18 : 16; }
inline std::uint32_t ndlChunkOffset(Geometry g, int n) {
    // pvp t0: FMA 6, FMA 6, load 10, shuffle 7, cmp 3, jcc 2; pvp t1: FMA, FMA, two
    // stores of 10, cmp, jcc; 512-bit pvp: FMA, shuffle, load, cmp, jcc; 2fma: FMA, FMA,
    // two loads, cmp, jcc; nopvp: two FMAs of 10, two stores, cmp, jcc; 512-bit nopvp: two
    // FMAs of 10, two 8-byte stores of 7, cmp, jcc.
    static const int even[10] = {34, 37, 28, 28, 37, 37, 45, 45, 39, 39};
    return (n / 2) * 0x80u + (n % 2 ? even[ndlKind(g)] : 0);
}
// Nops in front of even chunk n (n > 0) in the full loop: 0x80 less the pair before it.
inline int ndlNopsBefore(Geometry g, int n) {
    static const int pair[10] = {71, 74, 56, 56, 74, 74, 90, 90, 78, 78};
    // the pvp t1 loop has one store less in the odd chunk of every second pair
    if (g == Geometry::kNdlPvpT1 && (n / 2 - 1) % 2 == 1) return 128 - 64;
    return 128 - pair[ndlKind(g)];
}

// ---- cvt smt 512 bits, cvt st, qrv ----------------------------------------------------
struct ChunkAt {
    std::string label;
    std::uint32_t offset;
    int nopsBefore;  // the run of 0x90 bytes that ends at the chunk
};

// Chunk labels of a full loop of the kinds that do not list them (cvt smt 512, cvt st,
// ndl, qrv), with their offsets and nop runs.
std::vector<ChunkAt> fullLoopChunks(Geometry g, int width);

// Every built kernel, in the order of the kernel list.
const std::vector<Kernel>& kernels();

// Test names and failure messages show the kernel's name.
inline void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }
struct KernelName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};

// nullptr: no kernel of that name.
const Kernel* find(const std::string& name);

// ---- data segments -------------------------------------------------------------------
struct DataItem {
    int segment;
    std::uint32_t offset;
    const char* label;  // nullptr: unlabelled
    std::vector<std::uint8_t> bytes;
};

struct DataFigure {
    std::uint32_t argumentBytes;  // argument words before segment 0
    std::uint32_t segment0Size, segment1Size;
    const char* segment1Label;
    std::vector<DataItem> items;      // all other bytes of both segments are zero
    std::vector<const char*> absent;  // labels these sources do not have
    std::vector<Window> writes;       // windows of the copies that the loop stores to
};

// The data segments of a kernel's source.
DataFigure dataOf(const Kernel& k);

}  // namespace figures
