// The figures of kernel_figures.h: written down by hand from the kernels' loop rules, kept in one
// object so the large tables are compiled once.
#include "kernel_figures.h"

#include <deque>

namespace figures {

namespace {

// Lays out n copies of v as 8-byte groups, lowest byte first, because each inner step shifts v
// right by 8 * k and keeps the low byte. So quads(0x0102, 1) gives 02 01 followed by six zero
// bytes, and quads(v, 8) fills one whole 64-byte line.
std::vector<std::uint8_t> quads(std::uint64_t v, int n) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return b;
}
// 64 bytes of 0xff holding `n` doubles `v` from byte `at`.
std::vector<std::uint8_t> run(std::uint64_t v, int n, int at) {
    // Bytes at through at + 8n - 1 are overwritten by index, so callers keep at + 8n within 64.
    // run(v, 4, 31) fills bytes 31 to 62 and leaves 0 to 30 and byte 63 at 0xff. run(v, 2, 47)
    // fills 47 to 62, and run(v, 4, 29) fills 29 to 60.
    std::vector<std::uint8_t> b(64, 0xff), r = quads(v, n);
    for (std::size_t i = 0; i < r.size(); ++i) b[at + i] = r[i];
    return b;
}

// Cache-filling line of set S, way W at 0x9000 + (7 - W) * 0x1000 + S * 0x40.
void addCacheFillLines(DataFigure& d) {
    // Rows follow the sets 0, 1, 52 and 53 in the order of the sets array below, and columns
    // follow ways 2 to 7, so a name is read as names[s][w - 2].
    static const char* const names[4][6] = {
        // clang-format off
            {"cache_filling_set_0_way_2", "cache_filling_set_0_way_3", "cache_filling_set_0_way_4",
              "cache_filling_set_0_way_5", "cache_filling_set_0_way_6", "cache_filling_set_0_way_7"},
            {"cache_filling_set_1_way_2", "cache_filling_set_1_way_3", "cache_filling_set_1_way_4",
              "cache_filling_set_1_way_5", "cache_filling_set_1_way_6", "cache_filling_set_1_way_7"},
            {"cache_filling_set_52_way_2", "cache_filling_set_52_way_3", "cache_filling_set_52_way_4",
              "cache_filling_set_52_way_5", "cache_filling_set_52_way_6", "cache_filling_set_52_way_7"},
            {"cache_filling_set_53_way_2", "cache_filling_set_53_way_3", "cache_filling_set_53_way_4",
              "cache_filling_set_53_way_5", "cache_filling_set_53_way_6", "cache_filling_set_53_way_7"}};
    // clang-format on
    const int sets[4] = {0, 1, 52, 53};
    // Appends 24 segment-1 lines of all-ones bytes, six ways for each of four sets. Worked case,
    // set 52, way 2: 0x9000 + 5 * 0x1000 + 52 * 0x40 = 0xed00. Set 0, way 7 lands on 0x9000
    // itself, and the highest, set 53 way 2, ends at 0xed80, below the 0xf000 where the segment-1
    // items of cvtData, cvt512Data and ndlData begin.
    for (int s = 0; s < 4; ++s)
        for (int w = 2; w <= 7; ++w)
            d.items.push_back(
                {1, 0x9000u + (7 - w) * 0x1000u + sets[s] * 0x40u, names[s][w - 2], quads(~0ull, 8)});
}

// The cvt avx128 and avx256 sources (smt and st); windows of the smt loops.
DataFigure cvtData(std::uint64_t loopOffset, int width) {
    // lo and neg are laid out mirror-wise. Segment 0 has lo runs at 0x000 and 0xd40 with neg runs
    // at 0x040 and 0xd00 between them, and segment 1 has the reverse at 0xf000 to 0xfd40, with the
    // runs starting at byte 31 in segment 0 and byte 29 in segment 1.
    const std::uint64_t lo = 0x0010000000000001ull, neg = 0xbfffffffffffffffull;
    // 0x80c4 and 0xffb8 equal the ends of the last item in each segment: fp_mask_LO at 0x80c0 with
    // its 4 bytes, and rdx_save_place at 0xffb0 with 8. The name list holds cmp_data_0,
    // cmp_data_1, rbx_save_place and rcx_save_place, none of which appears among the items below.
    // The items and writes start empty and are filled in afterwards.
    DataFigure d{24,     0x80c4,
                 0xffb8, "_data1_SEGBEGIN",
                 {},     {"cmp_data_0", "cmp_data_1", "rbx_save_place", "rcx_save_place"},
                 {}};
    // Each item gives segment 0 or 1, an offset in that segment, a label or nullptr for an
    // unlabeled line, and its bytes. Segment 0 carries the LO load lines, the store line and the
    // 4-byte mask. Segment 1 carries the HI lines and then 8-byte scalars packed from 0xff80 to
    // 0xffb0, where loop_offset takes the caller's value.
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
    // Called after the hand-written items, so the 24 cache-filling lines follow rdx_save_place in
    // d.items.
    addCacheFillLines(d);
    // Stores: 16 or 32 bytes from byte 30 of the LO store line copy and byte 31 of the HI one.
    const std::uint32_t len = width / 8;
    // The window offsets place segment 0 at +0x10000 and segment 1 at -0x20000, the values held in
    // data0_offset and data1_offset. 0x1809e is 0x10000 + 0x8080 + 30, inside store_data0_LO.
    // -0x100a1 is 0xff40 + 31 - 0x20000, inside store_data1_HI. With width 256, each window covers
    // 32 bytes, so the HI one ends at byte 62 of its line.
    d.writes = {{0x1809e, len}, {-0x100a1, len}};
    return d;
}

// The cvt avx512 sources: slot 0 has one more argument quadword, aligned lines of
// 0x0010000000000001 and 0x5a bytes where slot 1 has runs at byte 47, and its own
// segment-1 label; the branch words reversed from the ndl ones.
DataFigure cvt512Data(std::uint64_t loopOffset, bool t0) {
    // The same lo and neg patterns as cvtData. p5a and pa5 are byte-fill patterns that serve both
    // the store lines and the two cmp_data quadwords.
    const std::uint64_t lo = 0x0010000000000001ull, neg = 0xbfffffffffffffffull;
    const std::uint64_t p5a = 0x5a5a5a5a5a5a5a5aull, pa5 = 0xa5a5a5a5a5a5a5a5ull;
    // t0 gets 32 rather than 24 and its own segment-1 label. 0x80d4 now ends cmp_data_1 at 0x80cc
    // plus 8, while 0xffb8 still ends rdx_save_place at 0xffb0. The name list holds
    // _data1_SEGBEGIN and xmm_ld1_data0_LO, which cvtData uses and no item here carries.
    DataFigure d{t0 ? 32u : 24u,
                 0x80d4,
                 0xffb8,
                 t0 ? "_data1b_SEGBEGIN" : "_data2b_SEGBEGIN",
                 {},
                 {"_data1_SEGBEGIN", "xmm_ld1_data0_LO", "rbx_save_place", "rcx_save_place"},
                 {}};
    // Slot 0 has whole 64-byte lines of lo and p5a at 0x000 and 0x040, while slot 1 has two-double
    // runs at bytes 47 to 62 there. The lines at 0xd00 and 0xd40, and the segment-1 runs at bytes
    // 45 to 60 of 0xfd00 and 0xfd40, are the same for both slots. The segment-1 lines at 0xf000
    // and 0xf040 are whole lines here, unlike cvtData's runs.
    d.items = {
        {0, 0x000, "zmm_ld1_data0_LO", t0 ? quads(lo, 8) : run(lo, 2, 47)},
        {0, 0x040, nullptr, t0 ? quads(p5a, 8) : run(neg, 2, 47)},
        {0, 0xd00, nullptr, run(neg, 2, 47)},
        {0, 0xd40, "zmm_ld2_data0_LO", run(lo, 2, 47)},
        {0, 0x8080, "store_data0_LO", quads(p5a, 8)},
        {0, 0x80c0, "fp_mask_LO", {0x80, 0x1f, 0, 0}},
        {0, 0x80c4, "cmp_data_0", quads(pa5, 1)},
        {0, 0x80cc, "cmp_data_1", quads(p5a, 1)},
        {1, 0xf000, "zmm_ld1_data1_HI", quads(neg, 8)},
        {1, 0xf040, nullptr, quads(pa5, 8)},
        {1, 0xfd00, nullptr, run(lo, 2, 45)},
        {1, 0xfd40, "zmm_ld2_data1_HI", run(neg, 2, 45)},
        {1, 0xff00, "adj_zmm_data1_HI", quads(0x3ffffffffffffff9ull, 8)},
        {1, 0xff40, "store_data1_HI", quads(pa5, 8)},
        {1, 0xff80, "loop_offset", quads(loopOffset, 1)},
        {1, 0xff88, "data0_offset", quads(0x10000, 1)},
        {1, 0xff90, "data1_offset", quads(0x20000, 1)},
        {1, 0xff98, "num_ittr_for_ipc", quads(10000000, 1)},
        {1, 0xffa0, "min_allowed_ipc", quads(3980, 1)},
        {1, 0xffa8, "rax_save_place", quads(0, 1)},
        {1, 0xffb0, "rdx_save_place", quads(0, 1)},
    };
    // As in cvtData, the cache-filling lines are appended after the scalars and stay below the zmm
    // HI lines at 0xf000.
    addCacheFillLines(d);
    // 8-byte stores to the first bytes of a store line: LO in slot 0, HI in slot 1.
    d.writes = {t0 ? Window{0x18080, 8} : Window{-0x100c0, 8}};
    return d;
}

// The cvt st sources carry the cvt avx128 data; their 128-bit loops store from byte 0x2e
// of the LO store line and 0x2f of the HI one.
DataFigure cvtStData(int width) {
    // Every cvt st row in kernels() has loop offset 0x101000, which is passed here directly in
    // place of the row's own value. The 256-bit source keeps cvtData's two 32-byte windows at
    // bytes 30 and 31 of the store lines.
    DataFigure d = cvtData(0x101000, width);
    // 0x180ae is 0x10000 + 0x8080 + 0x2e, and -0x10091 is 0xff40 + 0x2f - 0x20000. Both replace
    // the cvtData windows, and the length stays 16.
    if (width == 128) d.writes = {{0x180ae, 16}, {-0x10091, 16}};
    return d;
}

// The qrv sources: `_C0` labels, the st1 and st2 lines of segment 0 swapped, segment 1
// with its HI lines first and the cache-filling lines in the slots after them.
DataFigure qrvData(std::uint64_t loopOffset, bool t0) {
    // two fills the segment-1 ld1 and ld2 HI lines. p5a and pa5 fill the store lines and the
    // cmp_data pair, p5a for cmp_data_0_C0 and pa5 for cmp_data_1_C0.
    const std::uint64_t p5a = 0x5a5a5a5a5a5a5a5aull, pa5 = 0xa5a5a5a5a5a5a5a5ull, two = 0x3ffffffffffffffeull;
    // mixture is four all-ones quadwords followed by four quadwords of 1, 64 bytes for the
    // unlabeled segment-1 line at 0xa040.
    std::vector<std::uint8_t> mixture = quads(~0ull, 4), low = quads(1, 4);  // never read
    mixture.insert(mixture.end(), low.begin(), low.end());
    // 0x80d4 ends cmp_data_1_C0 at 0x80cc plus 8, and 0x10008 ends rdx_save_place at 0x10000 plus
    // 8. The name list holds the unsuffixed forms of labels that appear here only with _C0.
    DataFigure d{24, 0x80d4, 0x10008, "_data1_SEGBEGIN", {}, {"xmm_ld1_data0_LO", "fp_mask_LO", "cmp_data_0"},
                 {}};
    // Segment 1 starts its HI lines at 0x9000 rather than 0xf000 and leaves 0xad40 to 0xffbf to
    // the fill table below. The nine scalars then run from 0xffc0 to 0x10000, with rbx_save_place
    // and rcx_save_place included here, where cvtData leaves them out.
    d.items = {
        {0, 0x000, "xmm_ld1_data0_LO_C0", quads(0x4000000000000001ull, 8)},
        {0, 0x040, "xmm_st2_data0_LO_C0", quads(p5a, 8)},
        {0, 0x080, "xmm_ld0_data0_LO_C0", quads(0x4000000000000002ull, 8)},
        {0, 0xd00, nullptr, run(0xbfffffffffffffffull, 4, 31)},
        {0, 0xd40, "xmm_ld2_data0_LO_C0", quads(0x4000000000000001ull, 8)},
        {0, 0x8080, "xmm_st1_data0_LO_C0", quads(p5a, 8)},
        {0, 0x80c0, "fp_mask_LO_C0", {0x80, 0x1f, 0, 0}},
        {0, 0x80c4, "cmp_data_0_C0", quads(p5a, 1)},
        {0, 0x80cc, "cmp_data_1_C0", quads(pa5, 1)},
        {1, 0x9000, "adj_xmm_data1_HI_C0", quads(0x3ffffffffffffff9ull, 8)},
        {1, 0x9040, "xmm_st1_data1_HI_C0", quads(pa5, 8)},
        {1, 0x9d00, "xmm_ld0_data1_HI_C0", quads(0xbffffffffffffffdull, 8)},
        {1, 0x9d40, "xmm_ld1_data1_HI_C0", quads(two, 8)},
        {1, 0xa000, "xmm_st2_data1_HI_C0", quads(pa5, 8)},
        {1, 0xa040, nullptr, mixture},
        {1, 0xad00, "xmm_ld2_data1_HI_C0", quads(two, 8)},
        {1, 0xffc0, "loop_offset", quads(loopOffset, 1)},
        {1, 0xffc8, "data0_offset", quads(0x10000, 1)},
        {1, 0xffd0, "data1_offset", quads(0x20000, 1)},
        {1, 0xffd8, "num_ittr_for_ipc", quads(10000000, 1)},
        {1, 0xffe0, "min_allowed_ipc", quads(3980, 1)},
        {1, 0xffe8, "rax_save_place", quads(0, 1)},
        {1, 0xfff0, "rbx_save_place", quads(0, 1)},
        {1, 0xfff8, "rcx_save_place", quads(0, 1)},
        {1, 0x10000, "rdx_save_place", quads(0, 1)},
    };
    // The 24 cache-filling lines are listed by hand instead of with addCacheFillLines' formula.
    // They fill the segment-1 slots after the HI lines, from 0xad40 up to 0xff80, keeping the same
    // order of set by set, way 2 to 7, and each gets a whole line of all-ones bytes.
    static const struct {
        std::uint32_t offset;
        const char* label;
    } fill[24] = {// clang-format off
            {0xad40, "cache_filling_set_0_way_2"},  {0xb000, "cache_filling_set_0_way_3"},
            {0xb040, "cache_filling_set_0_way_4"},  {0xbd00, "cache_filling_set_0_way_5"},
            {0xbd40, "cache_filling_set_0_way_6"},  {0xc000, "cache_filling_set_0_way_7"},
            {0xc040, "cache_filling_set_1_way_2"},  {0xcd00, "cache_filling_set_1_way_3"},
            {0xcd40, "cache_filling_set_1_way_4"},  {0xd000, "cache_filling_set_1_way_5"},
            {0xd040, "cache_filling_set_1_way_6"},  {0xdd00, "cache_filling_set_1_way_7"},
            {0xdd40, "cache_filling_set_52_way_2"}, {0xe000, "cache_filling_set_52_way_3"},
            {0xe040, "cache_filling_set_52_way_4"}, {0xed00, "cache_filling_set_52_way_5"},
            {0xed40, "cache_filling_set_52_way_6"}, {0xf000, "cache_filling_set_52_way_7"},
            {0xf040, "cache_filling_set_53_way_2"}, {0xfd00, "cache_filling_set_53_way_3"},
            {0xfd40, "cache_filling_set_53_way_4"}, {0xff00, "cache_filling_set_53_way_5"},
            {0xff40, "cache_filling_set_53_way_6"}, {0xff80, "cache_filling_set_53_way_7"}};
                  // clang-format on
    for (const auto& f : fill) d.items.push_back({1, f.offset, f.label, quads(~0ull, 8)});
    // Two 16-byte stores at bytes 0 and 0x20 of the st1 line of the slot's own segment.
    d.writes = t0 ? std::vector<Window>{{0x18080, 16}, {0x180a0, 16}}
                  : std::vector<Window>{{-0x16fc0, 16}, {-0x16fa0, 16}};
    // Both windows sit in an st1 line. 0x18080 is 0x10000 + 0x8080, xmm_st1_data0_LO_C0. -0x16fc0
    // is 0x9040 - 0x20000, xmm_st1_data1_HI_C0. Each slot's second store lands 0x20 bytes after
    // its first.
    return d;
}

// The ndl and ndl_d sources: line labels by width (xmm_, ymm_, zmm_), except the six
// 512-bit sources with `_C0` labels, which keep xmm_; single-precision pairs in the LO
// load lines of the 512-bit t0 sources without `_C0`.
DataFigure ndlData(const Kernel& k) {
    const std::string name = k.name;
    // Only these six exact names get _C0 labels, and with them the xmm_ prefix at 512 bits. Every
    // other 512-bit ndl source uses zmm_.
    static const char* const c0[] = {
        "ndl_avx512_smt_pvp_2fma_t0_100",     "ndl_avx512_smt_pvp_2fma_t1_100",
        "ndl_avx512_smt_pvp_2fma_t0_pmaxapp", "ndl_avx512_smt_pvp_2fma_t1_pmaxapp",
        "ndl_avx512_smt_pvp_t0_turbo",        "ndl_avx512_smt_pvp_light_turbo"};
    bool suffixed = false;
    // Compares whole names, so suffixed is set only by an exact match, never by a prefix or
    // substring.
    for (const char* n : c0) suffixed = suffixed || name == n;
    // t1 is decided by the "_t1_" substring, so names like "ndl_avx512_smt_pvp_light_turbo" count
    // as slot 0 here.
    const bool t1 = name.find("_t1_") != std::string::npos;
    // "ndl_avx512_smt_pvp_t0_90" and "ndl_avx512_smt_nopvp_t0_100" get the single-precision
    // patterns. "ndl_avx512_smt_pvp_t0_turbo" is in the list and keeps the plain ones, as does
    // every t1 or narrower source.
    const bool singles = k.width == 512 && !suffixed && !t1;
    // The deque is static and grows by 14 strings on every call, one per label() use. Appending to
    // a deque leaves references to earlier elements valid, so c_str pointers handed out to earlier
    // figures stay usable after later calls.
    static std::deque<std::string> keep;  // the figure holds label pointers; a deque never moves them
    auto label = [&](const std::string& s) {
        keep.push_back(s);
        return keep.back().c_str();
    };
    // Without the list the width picks the prefix: a 256-bit source gives "ymm_ld1_data0_LO". A
    // listed 512-bit source gives "xmm_ld1_data0_LO_C0".
    const std::string p = suffixed || k.width == 128 ? "xmm_" : k.width == 256 ? "ymm_" : "zmm_";
    const std::string s = suffixed ? "_C0" : "";
    // singles changes only the LO load lines: ld1 feeds both the 0x000 and 0xd40 lines, and ld0
    // feeds the 0x080 line. Segment 1 is the same either way.
    const std::uint64_t ld1 = singles ? 0x4000000140000001ull : 0x4000000000000001ull;
    const std::uint64_t ld0 = singles ? 0x4000000240000002ull : 0x4000000000000002ull;
    const std::uint64_t lo = 0x5a5a5a5a5a5a5a5aull, hi = 0xa5a5a5a5a5a5a5a5ull, two = 0x3ffffffffffffffeull;
    // As in qrvData, 0x80d4 ends cmp_data_1 and 0x10008 ends rdx_save_place. The name list holds
    // store_data0_LO and store_data1_HI, labels of the cvt figures that no item here carries.
    DataFigure d{24, 0x80d4, 0x10008, "_data1_SEGBEGIN", {}, {"store_data0_LO", "store_data1_HI"}, {}};
    // The scalars from 0xffc0 to 0x10000 match qrvData. The HI lines occupy 0xf000 to 0xff80, with
    // ld0_data1_HI at 0xff80, where cvtData and cvt512Data put loop_offset.
    d.items = {
        {0, 0x000, label(p + "ld1_data0_LO" + s), quads(ld1, 8)},
        {0, 0x040, label(p + "st1_data0_LO" + s), quads(lo, 8)},
        {0, 0x080, label(p + "ld0_data0_LO" + s), quads(ld0, 8)},
        {0, 0xd00, nullptr, quads(~0ull, 8)},
        {0, 0xd40, label(p + "ld2_data0_LO" + s), quads(ld1, 8)},
        {0, 0x8080, label(p + "st2_data0_LO" + s), quads(lo, 8)},
        {0, 0x80c0, label("fp_mask_LO" + s), {0x80, 0x1f, 0, 0}},
        {0, 0x80c4, label("cmp_data_0" + s), quads(lo, 1)},
        {0, 0x80cc, label("cmp_data_1" + s), quads(hi, 1)},
        {1, 0xf000, label(p + "ld1_data1_HI" + s), quads(two, 8)},
        {1, 0xf040, label(p + "st2_data1_HI" + s), quads(hi, 8)},
        {1, 0xfd00, nullptr, quads(~0ull, 8)},
        {1, 0xfd40, label(p + "ld2_data1_HI" + s), quads(two, 8)},
        {1, 0xff00, label("adj_" + p + "data1_HI" + s), quads(0x3ffffffffffffff9ull, 8)},
        {1, 0xff40, label(p + "st1_data1_HI" + s), quads(hi, 8)},
        {1, 0xff80, label(p + "ld0_data1_HI" + s), quads(0xbffffffffffffffdull, 8)},
        {1, 0xffc0, "loop_offset", quads(k.loopOffset, 1)},
        {1, 0xffc8, "data0_offset", quads(0x10000, 1)},
        {1, 0xffd0, "data1_offset", quads(0x20000, 1)},
        {1, 0xffd8, "num_ittr_for_ipc", quads(10000000, 1)},
        {1, 0xffe0, "min_allowed_ipc", quads(3980, 1)},
        {1, 0xffe8, "rax_save_place", quads(0, 1)},
        {1, 0xfff0, "rbx_save_place", quads(0, 1)},
        {1, 0xfff8, "rcx_save_place", quads(0, 1)},
        {1, 0x10000, "rdx_save_place", quads(0, 1)},
    };
    // With _C0 labels the mask item is named fp_mask_LO_C0, so the plain fp_mask_LO name is added
    // to d.absent.
    if (suffixed) d.absent.push_back("fp_mask_LO");
    // The cache-filling lines from 0x9000 to 0xed40 lie below the HI lines that start at 0xf000.
    addCacheFillLines(d);
    // Stores of the loops: st1 LO (R + 0x10040) in slot 0, st1 HI (R - 0x100c0) in slot 1,
    // both in the pvp t1 loops; whole lines, 8 bytes in the 512-bit nopvp loops.
    const bool nopvp = name.find("_nopvp_") != std::string::npos;
    // Worked cases: a pvp t0 source of any width, or a pvp t1 source at 512 bits, gets no window.
    // A pvp t1 source at 128 or 256 bits gets both 64-byte windows. "ndl_avx512_smt_nopvp_t0_100"
    // gets only {0x10040, 8}, and "ndl_avx256_smt_nopvp_t1_100" gets only {-0x100c0, 64}. 0x10040
    // is 0x10000 plus st1_data0_LO at 0x40, and -0x100c0 is st1_data1_HI at 0xff40 minus 0x20000.
    const bool pvpT1 = !nopvp && t1 && k.width != 512;
    const std::uint32_t len = nopvp && k.width == 512 ? 8 : 64;
    if (pvpT1 || (nopvp && !t1)) d.writes.push_back({0x10040, len});
    if (pvpT1 || (nopvp && t1)) d.writes.push_back({-0x100c0, len});
    return d;
}

}  // namespace

// Chunk labels of a full loop of these kinds, with their offsets and nop runs.
//  cvt smt 512: slot 0 block b at b * 0x200, slot 1 at (b div 2) * 0x400 + (b mod 2) * 0xa0;
//    chunks at +0x00, +0x19, +0x40, +0x59, +0x72; 19 nops before chunk 2; before a block
//    374 nops (slot 0), 26 behind an even and 726 behind an odd block (slot 1).
//  cvt st: 216 chunks with no padding, 29 bytes when n = 0 mod 4, else 33.
//  qrv: pairs of chunks every 0x80 bytes, the second at +0x33; 26 nops before every pair,
//    25 behind the back jump that ends block 13.
std::vector<ChunkAt> fullLoopChunks(Geometry g, int width) {
    // Each ChunkAt pairs a chunk label with its offset and a nop count before it, with -1 where no
    // count is given. A geometry outside the four handled branches, G::kOwn among them, yields an
    // empty list.
    std::vector<ChunkAt> out;
    // Builds "block_B_chunk_C_tot_chunk_N" plus a suffix. For example, name(2, 1, 13, "_C0T1")
    // gives "block_2_chunk_1_tot_chunk_13_C0T1".
    auto name = [](int b, int c, int n, const std::string& suffix) {
        return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
               std::to_string(n) + suffix;
    };
    if (g == Geometry::kCvt512T0 || g == Geometry::kCvt512T1) {
        const bool t0 = g == Geometry::kCvt512T0;
        // Offsets of the five chunks within a block, the same for both slots.
        static const std::uint32_t inBlock[5] = {0x00, 0x19, 0x40, 0x59, 0x72};
        // Slot 0 runs 64 blocks and slot 1 runs 16, five chunks each, giving 320 and 80 labels,
        // the chunk counts in the cvt smt 512 rows of kernels().
        for (int b = 0; b < (t0 ? 64 : 16); ++b)
            for (int c = 0; c < 5; ++c) {
                // Slot 1 packs two blocks into each 0x400 stride. Block 3 starts at 1 * 0x400 + 1
                // * 0xa0 = 0x4a0, so its chunk 2 is at 0x4e0. In slot 0, block 3 starts at 0x600.
                std::uint32_t block = t0 ? b * 0x200u : (b / 2) * 0x400u + (b % 2) * 0xa0u;
                // Only chunk 2 of every block and chunk 0 of every block after the first carry a
                // count. In slot 1, block 3 is odd and follows an even block, so its chunk 0
                // expects 26, while block 2's chunk 0 expects 726.
                int nops = c == 2 ? 19 : c == 0 && b > 0 ? (t0 ? 374 : b % 2 ? 26 : 726) : -1;
                // The total chunk number is 5 * b + c, so block 18 chunk 1 is chunk 91, the label
                // the slot-0 tdp row names. Every label here carries _C0T0 or _C0T1.
                out.push_back({name(b, c, 5 * b + c, t0 ? "_C0T0" : "_C0T1"), block + inBlock[c], nops});
            }
    } else if (g == Geometry::kCvtSt) {
        for (int n = 0; n < 216; ++n) {
            int short4 = (n + 3) / 4;  // chunks before n with a number divisible by 4
            // Only chunk 0 of the 128-bit loop carries _C0T0; the 256-bit loop and every later
            // chunk are unsuffixed.
            std::string suffix = n == 0 && width == 128 ? "_C0T0" : "";
            // Chunks go six to a block, 36 blocks in all. For n = 5, short4 = 2, counting chunks 0
            // and 4, so the offset is 29 * 2 + 33 * 3 = 157 = 0x9d. The cvt_avx128_st_t0_90 row
            // also lists block_0_chunk_5 at 0x9d. Every chunk after the first expects 0 nops.
            out.push_back({name(n / 6, n % 6, n, suffix),
                           static_cast<std::uint32_t>(29 * short4 + 33 * (n - short4)), n > 0 ? 0 : -1});
        }
    } else if (isNdl(g)) {
        const int perBlock = ndlChunksPerBlock(g);
        // Block and chunk come from perBlock. Nop counts are given only for even chunks after the
        // first, from ndlNopsBefore, and the suffix follows ndlT1.
        for (int n = 0; n < ndlChunks(g); ++n)
            out.push_back({name(n / perBlock, n % perBlock, n, ndlT1(g) ? "_C0T1" : "_C0T0"),
                           ndlChunkOffset(g, n), n % 2 == 0 && n > 0 ? ndlNopsBefore(g, n) : -1});
    } else if (g == Geometry::kQrvT0 || g == Geometry::kQrvT1) {
        // 138 chunks make 23 blocks of six, numbered 0 to 22, each block taking 0x180 bytes. For n
        // = 7, this is block 1 chunk 1 at 0x180 + 0x33 = 0x1b3.
        for (int n = 0; n < 138; ++n) {
            int b = n / 6, c = n % 6;
            // Odd chunks follow their pair partner with 0 nops. Chunk 84 is block 14 chunk 0,
            // right after block 13's back jump, and expects 25 rather than 26. Chunk 0 gets -1.
            int nops = c % 2 ? 0 : n == 84 ? 25 : n > 0 ? 26 : -1;
            out.push_back({name(b, c, n, g == Geometry::kQrvT0 ? "_C0T0" : "_C0T1"),
                           b * 0x180u + (c / 2) * 0x80u + (c % 2) * 0x33u, nops});
        }
    }
    return out;
}

// Builds the table once, on the first call, as a function-local static, and returns the same
// vector on every call, so pointers into it, such as those from find, stay valid for the whole
// run. The geometry shorthands below are read only while that initializer runs.
const std::vector<Kernel>& kernels() {
    using G = Geometry;
    // Shorthands keep the rows short: T0 and T1 for cvt smt, Z0 and Z1 for cvt 512, ST for cvt st,
    // Q0 and Q1 for qrv, and the N names for the ndl geometries.
    const G T0 = G::kCvtSmtT0, T1 = G::kCvtSmtT1;
    const G Z0 = G::kCvt512T0, Z1 = G::kCvt512T1, ST = G::kCvtSt, Q0 = G::kQrvT0, Q1 = G::kQrvT1;
    const G NPT0 = G::kNdlPvpT0, NPT1 = G::kNdlPvpT1, NZ0 = G::kNdlPvp512T0, NZ1 = G::kNdlPvp512T1;
    const G NF0 = G::kNdl2fmaT0, NF1 = G::kNdl2fmaT1, NN0 = G::kNdlNopvpT0, NN1 = G::kNdlNopvpT1;
    const G NNZ0 = G::kNdlNopvp512T0, NNZ1 = G::kNdlNopvp512T1;
    // Rows are aggregate-initialized in the column order of the comment below. The two qrv rows
    // and the two 2fma pmaxapp rows add one trailing value that the other rows leave at its
    // default.
    static const std::vector<Kernel> k = {
        // name, width, barrier, pauses, loop_offset, below, image, bk, geometry, chunk labels,
        // dsb labels, pass instructions, jumps, nops, FMAs, labels, missing, nop runs
        // clang-format off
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
        // clang-format on
        // ---- cvt smt 512 bits: bk at 0x7e81 (slot 0) and 0x1d21 (slot 1)
        // clang-format off
            {"cvt_avx512_smt_pvp_t0_100", 512, true, 28, 0x101000, false, 32389, -1, Z0, 320, 63, 1406, 1, 0, 640, {}, {}, {}},
            {"cvt_avx512_smt_pvp_t0_90", 512, false, 28, 0x101000, false, 32389, 0x7e81, Z0, 320, 63, 35, 2, 0, 16,
              {{"block_1_chunk_3_tot_chunk_8_C0T0", 0x25e}, {"block_1_chunk_4_tot_chunk_9_C0T0", 0x277}}, {},
              {{"block_2_chunk_0_tot_chunk_10_C0T0", 369}}},
            {"cvt_avx512_smt_pvp_t0_80", 512, false, 28, 0x101000, false, 32389, 0x7e81, Z0, 320, 63, 17, 2, 0, 8,
              {{"block_0_chunk_4_tot_chunk_4_C0T0", 0x77}}, {}, {{"block_1_chunk_0_tot_chunk_5_C0T0", 369}}},
            {"cvt_avx512_smt_pvp_t0_70", 512, false, 28, 0x101000, false, 32389, 0x7e81, Z0, 320, 63, 11, 2, 0, 6,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0x5e}, {"block_0_chunk_4_tot_chunk_4_C0T0", 0x77}}, {},
              {{"block_1_chunk_0_tot_chunk_5_C0T0", 369}}},
            {"cvt_avx512_smt_pvp_t0_60", 512, false, 28, 0x101000, false, 32389, 0x7e81, Z0, 320, 63, 4, 2, 0, 2, {}, {},
              {{"block_0_chunk_2_tot_chunk_2_C0T0", 26}}},
            {"cvt_avx512_smt_pvp_t0_50", 512, false, 28, 0x101000, false, 32389, 0x7e81, Z0, 320, 63, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x0a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 41}}},
            {"cvt_avx512_smt_pvp_t0_tdp", 512, true, 28, 0x101000, false, 32389, 0x7e81, Z0, 320, 63, 400, 2, 0, 182,
              {{"block_18_chunk_1_tot_chunk_91_C0T0", 0x241e}}, {}, {{"block_18_chunk_2_tot_chunk_92_C0T0", 14}}},
            {"cvt_avx512_smt_pvp_t0_turbo", 512, false, 28, 0x101000, false, 68, 0x40, G::kOwn, 3, 0, 3, 2, 0, 2,
              {{"block_0_chunk_0_tot_chunk_0_C0T0", 0x00}, {"block_0_chunk_1_tot_chunk_1_C0T0", 0x16},
                {"block_0_chunk_2_tot_chunk_2_C0T0", 0x40}},
              {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 40}}},
            {"cvt_avx512_smt_pvp_t1_100", 512, true, 31, 0x101d40, true, 7461, -1, Z1, 80, 7, 350, 1, 0, 160, {}, {}, {}},
            {"cvt_avx512_smt_pvp_t1_90", 512, false, 31, 0x101d40, true, 7461, 0x1d21, Z1, 80, 7, 26, 2, 0, 12,
              {{"block_1_chunk_1_tot_chunk_6_C0T1", 0xbe}}, {}, {{"block_1_chunk_2_tot_chunk_7_C0T1", 14}}},
            {"cvt_avx512_smt_pvp_t1_80", 512, false, 31, 0x101d40, true, 7461, 0x1d21, Z1, 80, 7, 17, 2, 0, 8,
              {{"block_0_chunk_4_tot_chunk_4_C0T1", 0x77}}, {}, {{"block_1_chunk_0_tot_chunk_5_C0T1", 21}}},
            {"cvt_avx512_smt_pvp_t1_70", 512, false, 31, 0x101d40, true, 7461, 0x1d21, Z1, 80, 7, 10, 2, 0, 5,
              {{"block_0_chunk_3_tot_chunk_3_C0T1", 0x4b}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0x64}}, {},
              {{"block_1_chunk_0_tot_chunk_5_C0T1", 40}}},
            {"cvt_avx512_smt_pvp_t1_60", 512, false, 31, 0x101d40, true, 7461, 0x1d21, Z1, 80, 7, 4, 2, 0, 2,
              {{"block_0_chunk_3_tot_chunk_3_C0T1", 0x46}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0x5f}}, {},
              {{"block_0_chunk_2_tot_chunk_2_C0T1", 26}, {"block_1_chunk_0_tot_chunk_5_C0T1", 45}}},
            {"cvt_avx512_smt_pvp_t1_50", 512, false, 31, 0x101d40, true, 7461, 0x1d21, Z1, 80, 7, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x0a}, {"block_0_chunk_3_tot_chunk_3_C0T1", 0x46},
                {"block_0_chunk_4_tot_chunk_4_C0T1", 0x5f}},
              {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 41}, {"block_1_chunk_0_tot_chunk_5_C0T1", 45}}},
            {"cvt_avx512_smt_pvp_t1_tdp", 512, true, 31, 0x101d40, true, 7461, 0x1d21, Z1, 80, 7, 158, 2, 0, 72,
              {{"block_7_chunk_1_tot_chunk_36_C0T1", 0xcbe}}, {}, {{"block_7_chunk_2_tot_chunk_37_C0T1", 14}}},
            {"cvt_avx512_smt_pvp_t1_turbo", 512, false, 31, 0x101d40, true, 10, -1, G::kOwn, 1, 0, 1, 1, 0, 1,
              {{"block_0_chunk_0_tot_chunk_0_C0T1", 0}}, {}, {}},
        // clang-format on
        // ---- cvt st: the level images are the 128-bit loop with its head and tail edited,
        // everything between moved by the change in the head; pass = head and tail
        // clang-format off
            {"cvt_avx128_st_t0_100", 128, true, 28, 0x101000, false, 6910, -1, ST, 216, 0, 863, 1, 0, 432, {}, {}, {}},
            {"cvt_avx128_st_t0_90", 128, false, 28, 0x101000, false, 6879, 0x1adb, G::kOwn, 216, 0, 48, 2, 0, 22,
              {{"block_0_chunk_0_tot_chunk_0_C0T0", 0x00}, {"block_0_chunk_5_tot_chunk_5", 0x9d},
                {"block_1_chunk_0_tot_chunk_6", 0xac}, {"block_2_chunk_0_tot_chunk_12", 0x15c},
                {"block_2_chunk_1_tot_chunk_13", 0x17e}, {"block_35_chunk_5_tot_chunk_215", 0x1ac0}},
              {}, {}},
            {"cvt_avx128_st_t0_80", 128, false, 20, 0x101000, false, 6888, 0x1ac3, G::kOwn, 216, 0, 8, 2, 0, 4,
              {{"block_0_chunk_1_tot_chunk_1", 0x22}, {"block_35_chunk_4_tot_chunk_214", 0x1ac3},
                {"block_35_chunk_5_tot_chunk_215", 0x1ac9}},
              {}, {}},
            {"cvt_avx128_st_t0_70", 128, false, 20, 0x101000, false, 6873, 0x1aba, G::kOwn, 216, 0, 6, 2, 0, 3,
              {{"block_0_chunk_1_tot_chunk_1", 0x0e}, {"block_0_chunk_2_tot_chunk_2", 0x19},
                {"block_35_chunk_5_tot_chunk_215", 0x1aba}},
              {}, {}},
            {"cvt_avx128_st_t0_60", 128, false, 20, 0x101000, false, 6844, 0x1aaf, G::kOwn, 216, 0, 2, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1", 0x09}, {"block_0_chunk_2_tot_chunk_2", 0x0e},
                {"block_35_chunk_5_tot_chunk_215", 0x1aaf}},
              {}, {}},
            {"cvt_avx128_st_t0_50", 128, false, 20, 0x101000, false, 6832, 0x1aac, G::kOwn, 216, 0, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1", 0x00}, {"block_0_chunk_2_tot_chunk_2", 0x0b},
                {"block_35_chunk_5_tot_chunk_215", 0x1aac}},
              {}, {}},
            {"cvt_avx128_st_t0_tdp", 128, true, 20, 0x101000, false, 6861, 0x1aa8, G::kOwn, 216, 0, 9, 2, 0, 4,
              {{"block_0_chunk_1_tot_chunk_1", 0x1d}, {"block_0_chunk_2_tot_chunk_2", 0x28},
                {"block_35_chunk_4_tot_chunk_214", 0x1aa8}, {"block_35_chunk_5_tot_chunk_215", 0x1aae}},
              {}, {}},
            {"cvt_avx256_st_t0_100", 256, true, 28, 0x101000, false, 6910, -1, ST, 216, 0, 863, 1, 0, 432, {}, {}, {}},
        // clang-format on
        // ---- qrv: a pass ends at the back jump of block 13; blocks 14 to 22 are never run
        // clang-format off
            {"qrv_avx128_smt_nopvp_t0_100", 128, false, 28, 0x10100d, false, 8808, -1, Q0, 138, 0, 587, 1, 0, 168, {}, {},
              {}, 0x14e4},
            {"qrv_avx128_smt_nopvp_t1_100", 128, false, 28, 0x101ded, true, 8808, -1, Q1, 138, 0, 587, 1, 0, 168, {}, {},
              {}, 0x14e4},
        // clang-format on
        // ---- ndl and ndl_d: full loops, cut levels; pass = instructions before the cut
        // clang-format off
            {"ndl_avx128_smt_pvp_t0_tdp", 128, true, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 10, 2, 0, 4,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx128_smt_pvp_t1_tdp", 128, true, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 8, 2, 0, 4,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx128_smt_pvp_t0_100", 128, false, 28, 0x10101e, false, 969, -1, NPT0, 16, 0, 95, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx128_smt_pvp_t1_100", 128, false, 28, 0x101de5, true, 962, -1, NPT1, 16, 0, 91, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx128_smt_pvp_t0_90", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 56, 2, 0, 20,
              {}, {}, {{"block_1_chunk_2_tot_chunk_10_C0T0", 52}}},
            {"ndl_avx128_smt_pvp_t1_90", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 54, 2, 0, 20,
              {}, {}, {{"block_1_chunk_2_tot_chunk_10_C0T1", 49}}},
            {"ndl_avx128_smt_pvp_t0_80", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 8, 2, 0, 4,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx128_smt_pvp_t1_80", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 8, 2, 0, 4,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx128_smt_pvp_t0_70", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 4, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx128_smt_pvp_t1_70", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 50, 2, 0, 18,
              {{"block_1_chunk_1_tot_chunk_9_C0T1", 0x22a}}, {}, {{"block_1_chunk_2_tot_chunk_10_C0T1", 49}}},
            {"ndl_avx128_smt_pvp_t0_60", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 3, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 58}}},
            {"ndl_avx128_smt_pvp_t1_60", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 2, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x24}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 55}}},
            {"ndl_avx128_smt_pvp_t0_50", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx128_smt_pvp_t1_50", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x1e}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 61}}},
            {"ndl_avx128_smt_pvp_t0_turbo", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 4, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx256_smt_pvp_t0_100", 256, false, 28, 0x10101e, false, 969, -1, NPT0, 16, 0, 95, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx256_smt_pvp_t1_100", 256, false, 28, 0x101de5, true, 962, -1, NPT1, 16, 0, 91, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx256_smt_pvp_t0_90", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 24, 2, 60, 10,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0x94}, {"block_0_chunk_5_tot_chunk_5_C0T0", 0x127}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 60}, {"block_0_chunk_4_tot_chunk_4_C0T0", 71}, {"block_0_chunk_6_tot_chunk_6_C0T0", 52}}},
            {"ndl_avx256_smt_pvp_t1_90", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 13, 2, 0, 5,
              {{"block_0_chunk_3_tot_chunk_3_C0T1", 0xaa}}, {}, {{"block_0_chunk_4_tot_chunk_4_C0T1", 59}}},
            {"ndl_avx256_smt_pvp_t0_80", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 16, 2, 60, 6,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0x94}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 60}, {"block_0_chunk_4_tot_chunk_4_C0T0", 66}}},
            {"ndl_avx256_smt_pvp_t1_80", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 7, 2, 0, 3,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx256_smt_pvp_t0_70", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 10, 2, 70, 4,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0xa7}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 70}, {"block_0_chunk_4_tot_chunk_4_C0T0", 52}}},
            {"ndl_avx256_smt_pvp_t1_70", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 6, 2, 0, 2,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx256_smt_pvp_t0_60", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 4, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x11}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 69}}},
            {"ndl_avx256_smt_pvp_t1_60", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 2, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx256_smt_pvp_t0_50", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx256_smt_pvp_t1_50", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx256_smt_pvp_t0_pmaxapp", 256, true, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 16, 2, 60, 6,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0x94}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 60}, {"block_0_chunk_4_tot_chunk_4_C0T0", 66}}},
            {"ndl_avx256_smt_pvp_t1_pmaxapp", 256, true, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 7, 2, 0, 3,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_avx256_smt_pvp_t0_turbo", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 22, 2, 0, 8,
              {}, {}, {{"block_0_chunk_4_tot_chunk_4_C0T0", 52}}},
            {"ndl_avx256_smt_pvp_light_turbo", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 4, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_avx512_smt_pvp_t0_90", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 7, 2, 0, 1,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 73}}},
            {"ndl_avx512_smt_pvp_t1_90", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 10, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x16}, {"block_0_chunk_3_tot_chunk_3_C0T1", 0x9b}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 84}, {"block_0_chunk_4_tot_chunk_4_C0T1", 73}}},
            {"ndl_avx512_smt_pvp_t0_80", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 5, 2, 0, 1,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_avx512_smt_pvp_t1_80", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 4, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x11}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 84}}},
            {"ndl_avx512_smt_pvp_t0_70", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 2, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_avx512_smt_pvp_t1_70", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 2, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x1b}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 73}}},
            {"ndl_avx512_smt_pvp_t0_60", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_avx512_smt_pvp_t1_60", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 2, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x1b}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 73}}},
            {"ndl_avx512_smt_pvp_t0_50", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_avx512_smt_pvp_t1_50", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x14}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 80}}},
            {"ndl_avx512_smt_pvp_t0_turbo", 512, false, 28, 0x10101b, false, 1097, 0x445, NF0, 18, 0, 16, 2, 0, 6,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0xaa}}, {}, {{"block_0_chunk_4_tot_chunk_4_C0T0", 49}}},
            {"ndl_avx512_smt_pvp_light_turbo", 512, false, 28, 0x10101b, false, 1097, 0x445, NF0, 18, 0, 4, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 49}}},
            {"ndl_avx128_smt_nopvp_t0_100", 128, false, 28, 0x101013, false, 985, -1, NN0, 16, 0, 94, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx128_smt_nopvp_t1_100", 128, false, 28, 0x101ded, true, 985, -1, NN1, 16, 0, 94, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx256_smt_nopvp_t0_100", 256, false, 28, 0x101013, false, 985, -1, NN0, 16, 0, 94, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx256_smt_nopvp_t1_100", 256, false, 28, 0x101ded, true, 985, -1, NN1, 16, 0, 94, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx512_smt_nopvp_t0_100", 512, false, 28, 0x101019, false, 973, -1, NNZ0, 16, 0, 94, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx512_smt_nopvp_t1_100", 512, true, 28, 0x101de7, false, 973, -1, NNZ1, 16, 0, 94, 1, 0, 32,
              {}, {}, {}},
            {"ndl_avx512_smt_pvp_2fma_t0_100", 512, true, 28, 0x10101b, false, 1097, -1, NF0, 18, 0, 106, 1, 0, 36,
              {}, {}, {}},
            {"ndl_avx512_smt_pvp_2fma_t1_100", 512, true, 28, 0x10105b, false, 1097, -1, NF1, 18, 0, 106, 1, 0, 36,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 0}, {"block_0_chunk_4_tot_chunk_4_C0T1", 0}, {"block_1_chunk_0_tot_chunk_6_C0T1", 0}, {"block_1_chunk_2_tot_chunk_8_C0T1", 0}, {"block_1_chunk_4_tot_chunk_10_C0T1", 0}, {"block_2_chunk_0_tot_chunk_12_C0T1", 0}, {"block_2_chunk_2_tot_chunk_14_C0T1", 0}, {"block_2_chunk_4_tot_chunk_16_C0T1", 0}}},
            {"ndl_avx512_smt_pvp_2fma_t0_pmaxapp", 512, true, 28, 0x10101b, false, 1097, -1, NF0, 18, 0, 34, 1, 0, 12,
              {}, {}, {{"block_1_chunk_0_tot_chunk_6_C0T0", 51}}, 0x145},
            {"ndl_avx512_smt_pvp_2fma_t1_pmaxapp", 512, true, 28, 0x10105b, false, 1097, -1, NF1, 18, 0, 28, 1, 0, 10,
              {{"block_0_chunk_5_tot_chunk_5_C0T1", 0x128}}, {}, {{"block_1_chunk_0_tot_chunk_6_C0T1", 51}}, 0x120},
            {"ndl_d_avx128_smt_pvp_t0_100", 128, false, 28, 0x10101e, false, 969, -1, NPT0, 16, 0, 95, 1, 0, 32,
              {}, {}, {}},
            {"ndl_d_avx128_smt_pvp_t0_90", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 76, 2, 0, 26,
              {{"block_1_chunk_5_tot_chunk_13_C0T0", 0x327}}, {}, {{"block_1_chunk_6_tot_chunk_14_C0T0", 52}}},
            {"ndl_d_avx128_smt_pvp_t0_80", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 7, 2, 0, 3,
              {}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_d_avx128_smt_pvp_t0_70", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_d_avx128_smt_pvp_t0_60", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 3, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 58}}},
            {"ndl_d_avx128_smt_pvp_t0_50", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_d_avx128_smt_pvp_t0_tdp", 128, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 28, 2, 0, 10,
              {{"block_0_chunk_5_tot_chunk_5_C0T0", 0x127}}, {}, {{"block_0_chunk_6_tot_chunk_6_C0T0", 52}}},
            {"ndl_d_avx128_smt_pvp_t1_100", 128, false, 28, 0x101de5, true, 962, -1, NPT1, 16, 0, 91, 1, 0, 32,
              {}, {}, {}},
            {"ndl_d_avx128_smt_pvp_t1_90", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 73, 2, 0, 26,
              {{"block_1_chunk_5_tot_chunk_13_C0T1", 0x32a}}, {}, {{"block_1_chunk_6_tot_chunk_14_C0T1", 49}}},
            {"ndl_d_avx128_smt_pvp_t1_80", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 55, 2, 0, 20,
              {}, {}, {{"block_1_chunk_2_tot_chunk_10_C0T1", 49}}},
            {"ndl_d_avx128_smt_pvp_t1_70", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 50, 2, 0, 18,
              {{"block_1_chunk_1_tot_chunk_9_C0T1", 0x22a}}, {}, {{"block_1_chunk_2_tot_chunk_10_C0T1", 49}}},
            {"ndl_d_avx128_smt_pvp_t1_60", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_d_avx128_smt_pvp_t1_50", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 2, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_d_avx128_smt_pvp_t1_tdp", 128, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 61, 2, 0, 22,
              {{"block_1_chunk_3_tot_chunk_11_C0T1", 0x2aa}}, {}, {{"block_1_chunk_4_tot_chunk_12_C0T1", 59}}},
            {"ndl_d_avx256_smt_pvp_t0_100", 256, false, 28, 0x10101e, false, 969, -1, NPT0, 16, 0, 95, 1, 0, 32,
              {}, {}, {}},
            {"ndl_d_avx256_smt_pvp_t0_90", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 50, 2, 60, 18,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0x94}, {"block_1_chunk_1_tot_chunk_9_C0T0", 0x227}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 60}, {"block_0_chunk_4_tot_chunk_4_C0T0", 71}, {"block_1_chunk_2_tot_chunk_10_C0T0", 52}}},
            {"ndl_d_avx256_smt_pvp_t0_80", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 18, 2, 60, 8,
              {{"block_0_chunk_3_tot_chunk_3_C0T0", 0x94}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 60}, {"block_0_chunk_4_tot_chunk_4_C0T0", 66}}},
            {"ndl_d_avx256_smt_pvp_t0_70", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 2, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_d_avx256_smt_pvp_t0_60", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x27}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 52}}},
            {"ndl_d_avx256_smt_pvp_t0_50", 256, false, 28, 0x10101e, false, 969, 0x3c5, NPT0, 16, 0, 2, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x17}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 68}}},
            {"ndl_d_avx256_smt_pvp_t1_100", 256, false, 28, 0x101de5, true, 962, -1, NPT1, 16, 0, 91, 1, 0, 32,
              {}, {}, {}},
            {"ndl_d_avx256_smt_pvp_t1_90", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 45, 2, 0, 16,
              {}, {}, {{"block_1_chunk_0_tot_chunk_8_C0T1", 59}}},
            {"ndl_d_avx256_smt_pvp_t1_80", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 20, 2, 0, 8,
              {}, {}, {{"block_0_chunk_4_tot_chunk_4_C0T1", 59}}},
            {"ndl_d_avx256_smt_pvp_t1_70", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 3, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_d_avx256_smt_pvp_t1_60", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x1e}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 61}}},
            {"ndl_d_avx256_smt_pvp_t1_50", 256, false, 28, 0x101de5, true, 962, 0x3be, NPT1, 16, 0, 0, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x2a}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 49}}},
            {"ndl_d_avx512_smt_pvp_t0_100", 512, true, 28, 0x101024, false, 954, -1, NZ0, 16, 0, 79, 1, 0, 16,
              {}, {}, {}},
            {"ndl_d_avx512_smt_pvp_t0_90", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 19, 2, 0, 4,
              {}, {}, {{"block_0_chunk_4_tot_chunk_4_C0T0", 67}}},
            {"ndl_d_avx512_smt_pvp_t0_80", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 5, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x16}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 73}}},
            {"ndl_d_avx512_smt_pvp_t0_70", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 2, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_d_avx512_smt_pvp_t0_60", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_d_avx512_smt_pvp_t0_50", 512, false, 28, 0x101024, false, 954, 0x3b6, NZ0, 16, 0, 0, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T0", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T0", 67}}},
            {"ndl_d_avx512_smt_pvp_t1_100", 512, true, 28, 0x101ddc, false, 954, -1, NZ1, 16, 0, 79, 1, 0, 16,
              {}, {}, {}},
            {"ndl_d_avx512_smt_pvp_t1_90", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 14, 2, 0, 2,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x11}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 89}, {"block_0_chunk_4_tot_chunk_4_C0T1", 67}}},
            {"ndl_d_avx512_smt_pvp_t1_80", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 5, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x16}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 73}}},
            {"ndl_d_avx512_smt_pvp_t1_70", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 2, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x1b}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 73}}},
            {"ndl_d_avx512_smt_pvp_t1_60", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 1, 2, 0, 0,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x14}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 80}}},
            {"ndl_d_avx512_smt_pvp_t1_50", 512, false, 28, 0x101ddc, false, 954, 0x3b6, NZ1, 16, 0, 1, 2, 0, 1,
              {{"block_0_chunk_1_tot_chunk_1_C0T1", 0x21}}, {}, {{"block_0_chunk_2_tot_chunk_2_C0T1", 67}}},
        // clang-format on
    };
    return k;
}

// Linear search by exact name: the first match wins, and nullptr means no kernel has that name.
const Kernel* find(const std::string& name) {
    for (const Kernel& k : kernels())
        if (name == k.name) return &k;
    return nullptr;
}

// Builds a fresh figure on each call. For ndl sources, each call also adds label strings to
// ndlData's static store.
DataFigure dataOf(const Kernel& k) {
    const std::string name = k.name;
    // Anything without "_t1_" counts as slot 0, including a name with neither _t0_ nor _t1_.
    const bool t0 = name.find("_t1_") == std::string::npos;
    // The tests run in order: "cvt_avx512_smt_pvp_t1_90" goes to cvt512Data with t0 false, and a
    // cvt 512 name never reaches the later checks.
    if (name.rfind("cvt_avx512_", 0) == 0) return cvt512Data(k.loopOffset, t0);
    // Catches "cvt_avx128_st_t0_*" and "cvt_avx256_st_t0_100", including rows of geometry G::kOwn.
    // The smt names contain "_smt_", which does not contain "_st_".
    if (name.find("_st_") != std::string::npos) return cvtStData(k.width);
    // qrv takes the row's own loop offset, 0x10100d for t0 and 0x101ded for t1, into loop_offset.
    if (name.rfind("qrv_", 0) == 0) return qrvData(k.loopOffset, t0);
    // ndl and ndl_d are chosen by the row's geometry rather than by name.
    if (isNdl(k.geometry)) return ndlData(k);
    // What remains are the cvt avx128 and avx256 smt rows, turbo ones included, with their loop
    // offset of 0x101000 or 0x101e00 placed in loop_offset.
    return cvtData(k.loopOffset, k.width);
}

}  // namespace figures
