// The built kernel objects against the figures of kernel_figures.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "elf_object.h"
#include "kernel_figures.h"
#include "kernel_table.h"

namespace {

// start and end are filled by load; labels holds every symbol of start's section whose value lies
// from start to end, both inclusive, so the end label itself appears with the image length as its
// offset.
struct Loaded {
    ElfObject obj;
    const ElfSymbol* start = nullptr;
    const ElfSymbol* end = nullptr;
    std::map<std::string, std::uint64_t> labels;  // loop labels, offset from the image start
};

::testing::AssertionResult load(const figures::Kernel& k, Loaded& l) {
    std::string path = kernelObjectPath(k.name);
    if (path.empty() || !l.obj.load(path)) return ::testing::AssertionFailure() << "no object for " << k.name;
    // Names containing "_t1_" use slot 1, e.g. "ndl_avx128_smt_pvp_t1_90" looks up mainloop_T1 and
    // _T1code_SEGEND; every other name uses slot 0.
    std::string slot = std::strstr(k.name, "_t1_") ? "1" : "0";
    l.start = l.obj.symbol("mainloop_T" + slot);
    l.end = l.obj.symbol("_T" + slot + "code_SEGEND");
    if (!l.start || !l.end) return ::testing::AssertionFailure() << k.name << " has no loop labels";
    // Symbols of another section are skipped even when their values fall in range; a repeated name
    // keeps the last symbol seen.
    for (const ElfSymbol& s : l.obj.symbols())
        if (s.section == l.start->section && s.value >= l.start->value && s.value <= l.end->value)
            l.labels[s.name] = s.value - l.start->value;
    return ::testing::AssertionSuccess();
}

// Counts the 0x90 (nop) bytes directly in front of offset at, walking back until a different byte
// or the image start; e.g. bytes 7..9 = 00 90 90 and at = 10 give 2. at must not exceed
// image.size().
int nopsBefore(const std::vector<std::uint8_t>& image, std::uint64_t at) {
    int n = 0;
    while (at > 0 && image[at - 1] == 0x90) --at, ++n;
    return n;
}

class KernelObject : public ::testing::TestWithParam<figures::Kernel> {};

TEST_P(KernelObject, ExportsOnlyItsEntryAndHasItsBarrier) {
    const figures::Kernel& k = GetParam();
    Loaded l;
    ASSERT_TRUE(load(k, l));
    std::vector<std::string> globals;
    for (const ElfSymbol& s : l.obj.symbols())
        if (s.global && s.defined) globals.push_back(s.name);
    // The vector comparison requires exactly one defined global, the kernel's own name, so any
    // extra export fails.
    EXPECT_EQ(globals, std::vector<std::string>{k.name});
    EXPECT_EQ(l.obj.symbol("wait_sync") != nullptr, k.barrier);
    const ElfSymbol* sync = l.obj.symbol("_sync_test");
    // A barrier kernel must reference _sync_test without defining it; a kernel without a barrier
    // must have no such undefined symbol.
    EXPECT_EQ(sync != nullptr && !sync->defined, k.barrier);
    EXPECT_EQ(l.obj.sectionName(l.start->section), ".text");
    EXPECT_TRUE(l.obj.hasSection(".note.GNU-stack"));
}

TEST_P(KernelObject, ImageLengthLabelsAndNopRuns) {
    const figures::Kernel& k = GetParam();
    Loaded l;
    ASSERT_TRUE(load(k, l));
    // The image runs from the loop start label up to, not including, the end label.
    const std::uint64_t length = l.end->value - l.start->value;
    EXPECT_EQ(length, k.imageLength);
    std::vector<std::uint8_t> image = l.obj.bytesAt(*l.start, 0, length);
    ASSERT_EQ(image.size(), length);

    // The image is position independent: no relocation inside it.
    for (std::uint64_t off : l.obj.relocationOffsets(l.start->section))
        EXPECT_FALSE(off >= l.start->value && off < l.end->value)
            << "relocation at image offset " << off - l.start->value;
    // It ends with jmp r15 (the single-thread kernels: jmp r12) and ret, the back jump
    // labelled bk in the cut levels.
    std::vector<std::uint8_t> tail(image.end() - 4, image.end());
    // The last four bytes must be the jump and ret named above; names containing "_st_" take the
    // 0xe4 form, all others 0xe7.
    const std::uint8_t target = std::strstr(k.name, "_st_") ? 0xe4 : 0xe7;
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x41, 0xff, target, 0xc3}));
    // A negative bk in the figures means the kernel has no bk label; otherwise exactly one, at
    // that image offset.
    if (k.bk < 0) {
        EXPECT_EQ(l.labels.count("bk"), 0u);
    } else {
        ASSERT_EQ(l.labels.count("bk"), 1u);
        EXPECT_EQ(l.labels["bk"], static_cast<std::uint64_t>(k.bk));
    }

    // The expectations are built in layers: the figures' full-loop chunks, or else the cvt SMT
    // layout, then missing labels are dropped, then the kernel's own labels and nop runs overwrite
    // entries of the same name, so this order decides which figure wins.
    std::map<std::string, std::uint64_t> expected;
    std::map<std::string, int> expectedNops;
    const std::vector<figures::ChunkAt> full = figures::fullLoopChunks(k.geometry, k.width);
    for (const figures::ChunkAt& c : full) {
        expected[c.label] = c.offset;
        if (c.nopsBefore >= 0) expectedNops[c.label] = c.nopsBefore;
    }
    // The fallback has five chunks per block, running number 5*b+c and a slot suffix; e.g. b = 1,
    // c = 2 in slot 0 gives "block_1_chunk_2_tot_chunk_7_C0T0".
    if (full.empty() && k.geometry != figures::Geometry::kOwn) {
        const std::string t = std::strstr(k.name, "_t1_") ? "_C0T1" : "_C0T0";
        for (int b = 0; b < figures::cvtSmtBlocks(k.geometry); ++b)
            for (int c = 0; c < 5; ++c) {
                std::string name = "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) +
                                   "_tot_chunk_" + std::to_string(5 * b + c) + t;
                expected[name] = figures::cvtSmtChunkOffset(k.geometry, b, c);
                // Nop runs are checked before chunk 2 of every block and before chunk 0 of every
                // block but the first.
                if (c == 2 || (c == 0 && b > 0))
                    expectedNops[name] = figures::cvtSmtNopsBefore(k.geometry, b, c);
            }
    }
    // Dropped from both maps so they are not required; they are checked to be absent further down.
    for (const char* m : k.missing) expected.erase(m), expectedNops.erase(m);
    for (const figures::LabelAt& at : k.labels) expected[at.label] = at.offset;
    for (const figures::NopRun& run : k.nops) expectedNops[run.before] = run.count;

    // Every label with these prefixes is counted, so an extra chunk or DSB label fails the totals
    // even when all expected offsets match.
    int chunks = 0, dsb = 0;
    for (const auto& [name, off] : l.labels) {
        if (name.rfind("block_", 0) == 0) ++chunks;
        if (name.rfind("next_dsb_set_", 0) == 0) ++dsb;
    }
    EXPECT_EQ(chunks, k.chunkLabels);
    EXPECT_EQ(dsb, k.dsbLabels);
    for (const auto& [name, off] : expected) {
        auto it = l.labels.find(name);
        // A missing label is reported and skipped so every remaining label is still checked.
        if (it == l.labels.end()) {
            ADD_FAILURE() << k.name << ": no label " << name;
            continue;
        }
        EXPECT_EQ(it->second, off) << k.name << ": " << name;
    }
    for (const char* m : k.missing) EXPECT_EQ(l.labels.count(m), 0u) << m;
    for (const auto& [name, count] : expectedNops) {
        auto it = l.labels.find(name);
        // Absent labels already failed above or are in missing, so they are skipped here.
        if (it == l.labels.end()) continue;
        EXPECT_EQ(nopsBefore(image, it->second), count) << k.name << ": nops before " << name;
    }
    // A DSB-set label shares its address with chunk 0 of the block that starts the set.
    for (const auto& [name, off] : l.labels) {
        if (name.rfind("next_dsb_set_", 0) != 0) continue;
        // The number after the 13-character prefix "next_dsb_set_" is m, the block is (m+1)/5 and
        // the suffix is the last 5 characters; e.g. next_dsb_set_9_C0T0 gives m = 9, block 2 and
        // chunk "block_2_chunk_0_tot_chunk_10_C0T0". A missing chunk label compares as ~0 and
        // fails.
        int m = std::stoi(name.substr(13));
        int b = (m + 1) / 5;
        std::string t = name.substr(name.size() - 5);
        std::string chunk0 = "block_" + std::to_string(b) + "_chunk_0_tot_chunk_" + std::to_string(5 * b) + t;
        EXPECT_EQ(l.labels.count(chunk0) ? l.labels[chunk0] : ~0ull, off) << name;
    }
}

TEST_P(KernelObject, PrologueRunsItsPauses) {
    const figures::Kernel& k = GetParam();
    Loaded l;
    ASSERT_TRUE(load(k, l));
    const ElfSymbol* entry = l.obj.symbol(k.name);
    ASSERT_NE(entry, nullptr);
    // The prologue is the bytes from the entry symbol up to the loop start label.
    std::vector<std::uint8_t> prologue = l.obj.bytesAt(*entry, 0, l.start->value - entry->value);
    int longest = 0;
    // From each start position, counts consecutive f3 90 pairs (pause); the longest run anywhere
    // must equal k.pauses exactly.
    for (std::size_t i = 0; i + 1 < prologue.size(); ++i) {
        int n = 0;
        while (i + 2 * n + 1 < prologue.size() && prologue[i + 2 * n] == 0xf3 &&
               prologue[i + 2 * n + 1] == 0x90)
            ++n;
        longest = std::max(longest, n);
    }
    EXPECT_EQ(longest, k.pauses);
}

TEST_P(KernelObject, DataSegments) {
    const figures::Kernel& k = GetParam();
    Loaded l;
    ASSERT_TRUE(load(k, l));
    figures::DataFigure d = figures::dataOf(k);
    const ElfSymbol* seg0 = l.obj.symbol("_data_SEGBEGIN");
    const ElfSymbol* seg1 = l.obj.symbol(d.segment1Label);
    ASSERT_TRUE(seg0 && seg1);
    EXPECT_EQ(l.obj.sectionName(seg0->section), ".data");
    // Segment 0 spans from _data_SEGBEGIN up to the segment 1 label.
    EXPECT_EQ(seg1->value - seg0->value, d.segment0Size);
    // Argument words directly ahead of segment 0.
    const char* args[] = {"segment_base", "round_address", "aux"};
    // The three arguments are 8-byte words ending where segment 0 starts; e.g. argumentBytes 24
    // puts them at -24, -16 and -8.
    for (int i = 0; i < 3; ++i) {
        const ElfSymbol* a = l.obj.symbol(args[i]);
        ASSERT_NE(a, nullptr) << args[i];
        EXPECT_EQ(static_cast<std::int64_t>(a->value) - static_cast<std::int64_t>(seg0->value),
                  -static_cast<std::int64_t>(d.argumentBytes) + 8 * i);
    }
    // Both expected segments start as zeros and items are laid over them, so any byte no item
    // covers must be zero in the object; a later item overwrites an overlapping earlier one.
    std::vector<std::uint8_t> want0(d.segment0Size, 0), want1(d.segment1Size, 0);
    for (const figures::DataItem& it : d.items) {
        std::vector<std::uint8_t>& seg = it.segment == 0 ? want0 : want1;
        ASSERT_LE(it.offset + it.bytes.size(), seg.size());
        std::copy(it.bytes.begin(), it.bytes.end(), seg.begin() + it.offset);
        if (it.label == nullptr) continue;
        const ElfSymbol* s = l.obj.symbol(it.label);
        ASSERT_NE(s, nullptr) << it.label;
        EXPECT_EQ(s->value - (it.segment == 0 ? seg0 : seg1)->value, it.offset) << it.label;
    }
    for (const char* a : d.absent) EXPECT_EQ(l.obj.symbol(a), nullptr) << a;
    EXPECT_EQ(l.obj.bytesAt(*seg0, 0, d.segment0Size), want0);
    EXPECT_EQ(l.obj.bytesAt(*seg1, 0, d.segment1Size), want1);
    // The segment ends with the last control word, and 64 KiB from either segment start
    // stay inside this object's data (both copies move 64 KiB).
    const ElfSymbol* last = l.obj.symbol("rdx_save_place");
    ASSERT_NE(last, nullptr);
    // rdx_save_place is the last 8-byte word, so its end must equal segment 1's size.
    EXPECT_EQ(last->value + 8 - seg1->value, d.segment1Size);
    EXPECT_EQ(l.obj.bytesAt(*seg0, 0, 0x10000).size(), 0x10000u);
    EXPECT_EQ(l.obj.bytesAt(*seg1, 0, 0x10000).size(), 0x10000u);
}

// One instance of each test above per kernel of figures::kernels(), named by figures::KernelName.
INSTANTIATE_TEST_SUITE_P(All, KernelObject, ::testing::ValuesIn(figures::kernels()), figures::KernelName());

TEST(KernelTable, EveryKernelHasFiguresAndTheFiguresAgree) {
    ASSERT_EQ(kernelCount(), figures::kernels().size());
    for (std::size_t i = 0; i < kernelCount(); ++i) {
        const KernelInfo& k = kernelTable()[i];
        const figures::Kernel* f = figures::find(k.name);
        ASSERT_NE(f, nullptr) << k.name;
        EXPECT_EQ(k.barrier, f->barrier) << k.name;
        EXPECT_EQ(k.width, f->width) << k.name;
        // findKernel must return the table's own entry, not an equal copy.
        EXPECT_EQ(findKernel(k.name), &k);
        // Name by the grammar: family, width, smt or st, variant, slot, level.
        std::string family = std::string(k.name).substr(0, std::string(k.name).find("_avx"));
        std::string want = family + "_avx" + std::to_string(k.width);
        EXPECT_EQ(std::string(k.name).rfind(want, 0), 0u) << k.name;
        std::string tail = std::string("_") + k.slot + "_" + k.level;
        EXPECT_EQ(std::string(k.name).substr(std::strlen(k.name) - tail.size()), tail) << k.name;
    }
    // An unknown name and a null name both give nullptr.
    EXPECT_EQ(findKernel("cvt_avx1024_smt_pvp_t0_100"), nullptr);
    EXPECT_EQ(findKernel(nullptr), nullptr);
}

}  // namespace
