#pragma once
// Figures of every power kernel as the design gives them: image lengths, label
// positions, nop runs, the work of one pass and the data segments. They are written
// down here by hand, not derived from the generator, so that tests compare the built
// kernels with the design. Shared by tests/kernels and bench/.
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
enum class Geometry { kOwn, kCvtSmtT0, kCvtSmtT1 };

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
  std::vector<LabelAt> labels;         // chunk labels away from their full-loop place
  std::vector<const char*> missing;    // chunk labels the cut removes
  std::vector<NopRun> nops;            // nop runs that differ from the full loop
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

inline const std::vector<Kernel>& kernels() {
  using G = Geometry;
  const G T0 = G::kCvtSmtT0, T1 = G::kCvtSmtT1;
  static const std::vector<Kernel> k = {
      // name, width, barrier, pauses, loop_offset, below, image, bk, geometry, chunk labels,
      // dsb labels, pass instructions, jumps, nops, FMAs, labels, missing, nop runs
      {"cvt_avx128_smt_pvp_t0_100", 128, true, 28, 0x101000, false, 20109, -1, T0, 200, 39, 878, 1, 0, 400, {}, {}, {}},
      {"cvt_avx128_smt_pvp_t0_90", 128, false, 28, 0x101000, false, 20109, 0x4e89, T0, 200, 39, 136, 2, 0, 62,
       {{"block_6_chunk_1_tot_chunk_31_C0T0", 0xc20}}, {}, {{"block_6_chunk_2_tot_chunk_32_C0T0", 14}}},
      {"cvt_avx128_smt_pvp_t0_80", 128, false, 28, 0x101000, false, 20109, 0x4e89, T0, 200, 39, 48, 2, 0, 22,
       {{"block_2_chunk_1_tot_chunk_11_C0T0", 0x420}}, {}, {{"block_2_chunk_2_tot_chunk_12_C0T0", 14}}},
      {"cvt_avx128_smt_pvp_t0_70", 128, false, 28, 0x101000, false, 20109, 0x4e89, T0, 200, 39, 2, 2, 0, 1, {}, {}, {}},
      {"cvt_avx128_smt_pvp_t0_60", 128, false, 28, 0x101000, false, 20109, 0x4e89, T0, 200, 39, 2, 2, 0, 1,
       {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x13}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 27}}},
      {"cvt_avx128_smt_pvp_t0_50", 128, false, 28, 0x101000, false, 20109, 0x4e89, T0, 200, 39, 1, 2, 0, 0,
       {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x0e}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 32}}},
      {"cvt_avx128_smt_pvp_t0_tdp", 128, true, 28, 0x101000, false, 20109, 0x4e89, T0, 200, 39, 79, 2, 0, 36,
       {{"block_3_chunk_3_tot_chunk_18_C0T0", 0x660}, {"block_3_chunk_4_tot_chunk_19_C0T0", 0x67b}}, {},
       {{"block_4_chunk_0_tot_chunk_20_C0T0", 367}}},
      {"cvt_avx128_smt_pvp_t0_turbo", 128, false, 28, 0x101000, false, 13, -1, G::kOwn, 1, 0, 1, 1, 0, 0,
       {{"block_0_chunk_0_tot_chunk_0_C0T0", 0}}, {}, {}},
      {"cvt_avx128_smt_pvp_t1_100", 128, true, 28, 0x101e00, true, 6445, -1, T1, 100, 6, 438, 1, 0, 200, {}, {}, {}},
      {"cvt_avx128_smt_pvp_t1_90", 128, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 61, 2, 0, 28,
       {{"block_2_chunk_4_tot_chunk_14_C0T1", 0x1bb}}, {}, {{"block_3_chunk_0_tot_chunk_15_C0T1", 553}}},
      {"cvt_avx128_smt_pvp_t1_80", 128, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 35, 2, 0, 16,
       {{"block_1_chunk_3_tot_chunk_8_C0T1", 0x100}, {"block_1_chunk_4_tot_chunk_9_C0T1", 0x11b}}, {},
       {{"block_2_chunk_0_tot_chunk_10_C0T1", 13}}},
      {"cvt_avx128_smt_pvp_t1_70", 128, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 2, 2, 0, 1,
       {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x13}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 21}}},
      {"cvt_avx128_smt_pvp_t1_60", 128, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 1, 2, 0, 1,
       {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x12}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 22}}},
      {"cvt_avx128_smt_pvp_t1_50", 128, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 1, 2, 0, 0,
       {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x0d}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 27}}},
      {"cvt_avx128_smt_pvp_t1_tdp", 128, true, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 63, 2, 0, 30, {}, {},
       {{"block_3_chunk_0_tot_chunk_15_C0T1", 553}}},
      {"cvt_avx128_smt_pvp_t1_turbo", 128, false, 28, 0x101e00, true, 13, -1, G::kOwn, 1, 0, 1, 1, 0, 0,
       {{"block_0_chunk_0_tot_chunk_0_C0T1", 0}}, {}, {}},
      {"cvt_avx256_smt_pvp_t0_100", 256, true, 28, 0x101000, false, 20103, -1, T0, 200, 39, 878, 1, 0, 400, {}, {}, {}},
      {"cvt_avx256_smt_pvp_t0_90", 256, false, 28, 0x101000, false, 20103, 0x4e83, T0, 200, 39, 15, 2, 0, 8,
       {{"block_0_chunk_4_tot_chunk_4_C0T0", 0x6a}}, {}, {{"block_1_chunk_0_tot_chunk_5_C0T0", 384}}},
      {"cvt_avx256_smt_pvp_t0_80", 256, false, 28, 0x101000, false, 20103, 0x4e83, T0, 200, 39, 13, 2, 0, 6,
       {{"block_0_chunk_4_tot_chunk_4_C0T0", 0x60}}, {}, {{"block_1_chunk_0_tot_chunk_5_C0T0", 394}}},
      {"cvt_avx256_smt_pvp_t0_70", 256, false, 28, 0x101000, false, 20103, 0x4e83, T0, 198, 39, 6, 2, 0, 4,
       {{"block_0_chunk_4_tot_chunk_4_C0T0", 0x2a}},
       {"block_0_chunk_2_tot_chunk_2_C0T0", "block_0_chunk_3_tot_chunk_3_C0T0"},
       {{"block_1_chunk_0_tot_chunk_5_C0T0", 448}}},
      {"cvt_avx256_smt_pvp_t0_60", 256, false, 28, 0x101000, false, 20103, 0x4e83, T0, 198, 39, 2, 2, 0, 2,
       {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x0f}, {"block_0_chunk_4_tot_chunk_4_C0T0", 0x19}},
       {"block_0_chunk_2_tot_chunk_2_C0T0", "block_0_chunk_3_tot_chunk_3_C0T0"},
       {{"block_1_chunk_0_tot_chunk_5_C0T0", 465}}},
      {"cvt_avx256_smt_pvp_t0_50", 256, false, 28, 0x101000, false, 20103, 0x4e83, T0, 198, 39, 1, 2, 0, 0,
       {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x0d}, {"block_0_chunk_4_tot_chunk_4_C0T0", 0x17}},
       {"block_0_chunk_2_tot_chunk_2_C0T0", "block_0_chunk_3_tot_chunk_3_C0T0"},
       {{"block_1_chunk_0_tot_chunk_5_C0T0", 467}}},
      {"cvt_avx256_smt_pvp_t0_tdp", 256, true, 28, 0x101000, false, 20103, 0x4e83, T0, 200, 39, 48, 2, 0, 22,
       {{"block_2_chunk_1_tot_chunk_11_C0T0", 0x420}}, {}, {{"block_2_chunk_2_tot_chunk_12_C0T0", 14}}},
      {"cvt_avx256_smt_pvp_t0_turbo", 256, false, 28, 0x101000, false, 85, -1, G::kOwn, 3, 0, 7, 1, 0, 0,
       {{"block_0_chunk_0_tot_chunk_0_C0T0", 0x00}, {"block_0_chunk_1_tot_chunk_1_C0T0", 0x11},
        {"block_0_chunk_2_tot_chunk_2_C0T0", 0x40}},
       {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 39}}},
      {"cvt_avx256_smt_pvp_t1_100", 256, true, 28, 0x101e00, true, 6445, -1, T1, 100, 6, 438, 1, 0, 200, {}, {}, {}},
      {"cvt_avx256_smt_pvp_t1_90", 256, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 13, 2, 0, 6,
       {{"block_0_chunk_3_tot_chunk_3_C0T1", 0x60}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0x7b}}, {},
       {{"block_1_chunk_0_tot_chunk_5_C0T1", 13}}},
      {"cvt_avx256_smt_pvp_t1_80", 256, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 9, 2, 0, 4,
       {{"block_0_chunk_3_tot_chunk_3_C0T1", 0x45}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0x60}}, {},
       {{"block_1_chunk_0_tot_chunk_5_C0T1", 40}}},
      {"cvt_avx256_smt_pvp_t1_70", 256, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 6, 2, 0, 4,
       {{"block_0_chunk_3_tot_chunk_3_C0T1", 0x40}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0x5b}}, {},
       {{"block_0_chunk_2_tot_chunk_2_C0T1", 8}, {"block_1_chunk_0_tot_chunk_5_C0T1", 45}}},
      {"cvt_avx256_smt_pvp_t1_60", 256, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 2, 2, 0, 2,
       {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x20}, {"block_0_chunk_3_tot_chunk_3_C0T1", 0x40},
        {"block_0_chunk_4_tot_chunk_4_C0T1", 0x5b}},
       {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 3}, {"block_1_chunk_0_tot_chunk_5_C0T1", 45}}},
      {"cvt_avx256_smt_pvp_t1_50", 256, false, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 1, 2, 0, 1,
       {{"block_0_chunk_3_tot_chunk_3_C0T1", 0x40}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0x5b}}, {},
       {{"block_0_chunk_2_tot_chunk_2_C0T1", 8}, {"block_1_chunk_0_tot_chunk_5_C0T1", 45}}},
      {"cvt_avx256_smt_pvp_t1_tdp", 256, true, 28, 0x101e00, true, 6445, 0x1929, T1, 100, 6, 48, 2, 0, 22,
       {{"block_2_chunk_1_tot_chunk_11_C0T1", 0x160}}, {}, {{"block_2_chunk_2_tot_chunk_12_C0T1", 8}}},
      {"cvt_avx256_smt_pvp_t1_turbo", 256, false, 28, 0x101e00, true, 18, -1, G::kOwn, 1, 0, 2, 1, 0, 1,
       {{"block_0_chunk_0_tot_chunk_0_C0T1", 0}}, {}, {}},
  };
  return k;
}

// Test names and failure messages show the kernel's name.
inline void PrintTo(const Kernel& k, std::ostream* os) { *os << k.name; }

inline const Kernel* find(const std::string& name) {
  for (const Kernel& k : kernels())
    if (name == k.name) return &k;
  return nullptr;
}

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
  std::vector<DataItem> items;        // all other bytes of both segments are zero
  std::vector<const char*> absent;    // labels these sources do not have
  std::vector<Window> writes;         // windows of the copies that the loop stores to
};

inline std::vector<std::uint8_t> quads(std::uint64_t v, int n) {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  return b;
}
// 64 bytes of 0xff holding `n` doubles `v` from byte `at`.
inline std::vector<std::uint8_t> run(std::uint64_t v, int n, int at) {
  std::vector<std::uint8_t> b(64, 0xff), r = quads(v, n);
  for (std::size_t i = 0; i < r.size(); ++i) b[at + i] = r[i];
  return b;
}

// The cvt avx128 and avx256 sources (smt and st); windows of the smt loops.
inline DataFigure cvtData(std::uint64_t loopOffset, int width) {
  const std::uint64_t lo = 0x0010000000000001ull, neg = 0xbfffffffffffffffull;
  DataFigure d{24, 0x80c4, 0xffb8, "_data1_SEGBEGIN", {}, {"cmp_data_0", "cmp_data_1", "rbx_save_place", "rcx_save_place"}, {}};
  d.items = {
      {0, 0x000, "xmm_ld1_data0_LO", run(lo, 4, 31)},
      {0, 0x040, nullptr, run(neg, 4, 31)},
      {0, 0xd00, nullptr, run(neg, 4, 31)},
      {0, 0xd40, "xmm_ld2_data0_LO", run(lo, 4, 31)},
      {0, 0x8080, "store_data0_LO", quads(0x5a5a5a5a5a5a5a5aull, 8)},
      {0, 0x80c0, "fp_mask_LO", {0x80, 0x1f, 0, 0}},
      {1, 0xf000, "xmm_ld1_data1_HI", run(neg, 4, 29)},
      {1, 0xf040, nullptr, run(lo, 4, 29)},
      {1, 0xfd00, nullptr, run(lo, 4, 29)},
      {1, 0xfd40, "xmm_ld2_data1_HI", run(neg, 4, 29)},
      {1, 0xff00, "adj_xmm_data1_HI", quads(0x3ffffffffffffff9ull, 8)},
      {1, 0xff40, "store_data1_HI", quads(0xa5a5a5a5a5a5a5a5ull, 8)},
      {1, 0xff80, "loop_offset", quads(loopOffset, 1)},
      {1, 0xff88, "data0_offset", quads(0x10000, 1)},
      {1, 0xff90, "data1_offset", quads(0x20000, 1)},
      {1, 0xff98, "num_ittr_for_ipc", quads(10000000, 1)},
      {1, 0xffa0, "min_allowed_ipc", quads(3980, 1)},
      {1, 0xffa8, "rax_save_place", quads(0, 1)},
      {1, 0xffb0, "rdx_save_place", quads(0, 1)},
  };
  // Cache-filling line of set S, way W at 0x9000 + (7 - W) * 0x1000 + S * 0x40.
  static const char* const names[4][6] = {
      {"cache_filling_set_0_way_2", "cache_filling_set_0_way_3", "cache_filling_set_0_way_4",
       "cache_filling_set_0_way_5", "cache_filling_set_0_way_6", "cache_filling_set_0_way_7"},
      {"cache_filling_set_1_way_2", "cache_filling_set_1_way_3", "cache_filling_set_1_way_4",
       "cache_filling_set_1_way_5", "cache_filling_set_1_way_6", "cache_filling_set_1_way_7"},
      {"cache_filling_set_52_way_2", "cache_filling_set_52_way_3", "cache_filling_set_52_way_4",
       "cache_filling_set_52_way_5", "cache_filling_set_52_way_6", "cache_filling_set_52_way_7"},
      {"cache_filling_set_53_way_2", "cache_filling_set_53_way_3", "cache_filling_set_53_way_4",
       "cache_filling_set_53_way_5", "cache_filling_set_53_way_6", "cache_filling_set_53_way_7"}};
  const int sets[4] = {0, 1, 52, 53};
  for (int s = 0; s < 4; ++s)
    for (int w = 2; w <= 7; ++w)
      d.items.push_back({1, 0x9000u + (7 - w) * 0x1000u + sets[s] * 0x40u, names[s][w - 2], quads(~0ull, 8)});
  // Stores: 16 or 32 bytes from byte 30 of the LO store line copy and byte 31 of the HI one.
  const std::uint32_t len = width / 8;
  d.writes = {{0x1809e, len}, {-0x100a1, len}};
  return d;
}

inline DataFigure dataOf(const Kernel& k) { return cvtData(k.loopOffset, k.width); }

}  // namespace figures
