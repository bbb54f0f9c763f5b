/*
 * Writes a kernel's initialised data as assembly. The items collected in a DataLayout are grouped
 * by segment, sorted by offset and written with .zero gaps between them. Each run of bytes takes
 * the most compact form: a .long, one or repeated .quad, or .byte rows. Helpers build common
 * contents, the cache-filling lines and the control words of segment 1. emitData writes the
 * argument words, the pad, both segments and a zero tail.
 */
#include "data_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::uint32_t kCopyBytes = 0x10000;  // each segment copy moves 64 KiB

// True for a whole number of identical 8-byte groups; value gets the first group read
// little-endian, e.g. bytes 01 02 … 08 give 0x0807060504030201.
bool isRepeatedQuad(const std::vector<std::uint8_t>& b, std::uint64_t& value) {
    if (b.empty() || b.size() % 8 != 0) return false;
    value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
    for (std::size_t i = 8; i < b.size(); ++i)
        if (b[i] != b[i % 8]) return false;
    return true;
}

void emitBytes(AsmWriter& out, const std::vector<std::uint8_t>& b) {
    std::uint64_t quad;
    if (b.size() == 4) {
        // Byte 3 is widened before its shift, so that a high bit lands in an unsigned value.
        out.ins(".long " + hex(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24));
    } else if (isRepeatedQuad(b, quad)) {
        // A single quad is written alone, while 64 bytes of one quad become .rept 8 around it.
        if (b.size() == 8) {
            out.ins(".quad " + hex(quad));
        } else {
            out.ins(".rept " + std::to_string(b.size() / 8));
            out.ins(".quad " + hex(quad));
            out.ins(".endr");
        }
    } else {
        for (std::size_t i = 0; i < b.size(); i += 16) {
            std::string row = ".byte ";
            for (std::size_t j = i; j < std::min(b.size(), i + 16); ++j) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%s0x%02x", j == i ? "" : ",", b[j]);
                row += buf;
            }
            out.ins(row);
        }
    }
}

// Items are written in offset order from the segment's first label; an overlap ends the generator,
// and a gap becomes .zero, e.g. an item ending at 0x18 and the next at 0x20 give .zero 0x8.
void emitSegment(AsmWriter& out, const DataLayout& layout, int segment, const std::string& first) {
    std::vector<const DataItem*> items;
    for (const DataItem& it : layout.items)
        if (it.segment == segment) items.push_back(&it);
    std::sort(items.begin(), items.end(),
              [](const DataItem* a, const DataItem* b) { return a->offset < b->offset; });
    out.label(first);
    std::uint32_t at = 0;
    for (const DataItem* it : items) {
        if (it->offset < at) {
            std::fprintf(stderr, "data item %s overlaps its predecessor\n", it->label.c_str());
            std::exit(1);
        }
        if (it->offset > at) out.ins(".zero " + hex(it->offset - at));
        if (!it->label.empty()) out.label(it->label);
        emitBytes(out, it->bytes);
        at = it->offset + static_cast<std::uint32_t>(it->bytes.size());
    }
}
}  // namespace

void DataLayout::add(int segment, std::uint32_t offset, const std::string& label,
                     std::vector<std::uint8_t> bytes) {
    items.push_back({segment, offset, label, std::move(bytes)});
}

// The largest offset plus length among the segment's items, or 0 for an empty segment.
std::uint32_t DataLayout::segmentSize(int segment) const {
    std::uint32_t end = 0;
    for (const DataItem& it : items)
        if (it.segment == segment)
            end = std::max(end, it.offset + static_cast<std::uint32_t>(it.bytes.size()));
    return end;
}

std::vector<std::uint8_t> repeatQuad(std::uint64_t value, int count) {
    std::vector<std::uint8_t> b;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return b;
}

// The run must fit: at + 8·count ≤ 64; e.g. count 4 at 16 fills bytes 16 to 47.
std::vector<std::uint8_t> skewedLine(std::uint64_t value, int count, int at) {
    std::vector<std::uint8_t> b(64, 0xff);
    std::vector<std::uint8_t> run = repeatQuad(value, count);
    std::copy(run.begin(), run.end(), b.begin() + at);
    return b;
}

std::vector<std::uint8_t> word32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> word64(std::uint64_t value) { return repeatQuad(value, 1); }

namespace {
const int kFillSets[] = {0, 1, 52, 53};
}

// Uses the same loops as addCacheFillLines, so both list the 24 labels in one order.
std::vector<std::string> cacheFillLabels() {
    std::vector<std::string> labels;
    for (int set : kFillSets)
        for (int way = 2; way <= 7; ++way)
            labels.push_back("cache_filling_set_" + std::to_string(set) + "_way_" + std::to_string(way));
    return labels;
}

// E.g. set 52, way 2 lies at 0x9000 + 5·0x1000 + 52·0x40 = 0xED00; each line holds 64 bytes of
// 0xff.
void addCacheFillLines(DataLayout& layout) {
    for (int set : kFillSets)
        for (int way = 2; way <= 7; ++way)
            layout.add(1, 0x9000 + (7 - way) * 0x1000 + set * 0x40,
                       "cache_filling_set_" + std::to_string(set) + "_way_" + std::to_string(way),
                       repeatQuad(~0ull, 8));
}

// Five fixed words, then one zeroed word per save place, 8 bytes each from at; e.g. at 0x100 with
// two places ends at 0x138.
void addControlWords(DataLayout& layout, std::uint32_t at, std::uint64_t loopOffset,
                     const std::vector<std::string>& savePlaces) {
    const struct {
        const char* label;
        std::uint64_t value;
    } words[] = {{"loop_offset", loopOffset},
                 {"data0_offset", 0x10000},
                 {"data1_offset", 0x20000},
                 {"num_ittr_for_ipc", 10000000},
                 {"min_allowed_ipc", 3980}};
    for (const auto& w : words) {
        layout.add(1, at, w.label, word64(w.value));
        at += 8;
    }
    for (const std::string& place : savePlaces) {
        layout.add(1, at, place, word64(0));
        at += 8;
    }
}

void emitData(AsmWriter& out, const DataLayout& layout) {
    out.directive(".data");
    for (const char* word : {"segment_base", "round_address", "aux"}) {
        out.label(word);
        out.ins(".quad 0");
    }
    if (layout.argumentPad != 0) out.ins(".zero " + hex(layout.argumentPad));
    emitSegment(out, layout, 0, "_data_SEGBEGIN");
    emitSegment(out, layout, 1, layout.segment1Label);
    std::uint32_t size1 = layout.segmentSize(1);
    // E.g. a segment 1 of 0xA000 bytes gets .zero 0x6000, while one of kCopyBytes or more gets no
    // tail.
    if (size1 < kCopyBytes) out.ins(".zero " + hex(kCopyBytes - size1));
}
