#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "asm_writer.h"

// The initialised data of one kernel: three argument words, segment 0, segment 1.
// Items are placed at offsets from their segment's first label; every byte that no
// item covers is zero.
struct DataItem {
    int segment;  // 0 or 1
    std::uint32_t offset;
    std::string label;  // empty: unlabelled
    std::vector<std::uint8_t> bytes;
};

struct DataLayout {
    std::uint32_t argumentPad = 0;  // zero bytes between `aux` and segment 0
    std::string segment1Label = "_data1_SEGBEGIN";
    std::vector<DataItem> items;

    void add(int segment, std::uint32_t offset, const std::string& label, std::vector<std::uint8_t> bytes);
    std::uint32_t segmentSize(int segment) const;
};

// Line contents.
std::vector<std::uint8_t> repeatQuad(std::uint64_t value, int count);
// A 64-byte line of 0xff bytes holding `count` copies of `value` from byte `at`.
std::vector<std::uint8_t> skewedLine(std::uint64_t value, int count, int at);
std::vector<std::uint8_t> word32(std::uint32_t value);
std::vector<std::uint8_t> word64(std::uint64_t value);

// The 24 cache-filling lines of segment 1: set S, way W at 0x9000 + (7 - W) * 0x1000 + S * 0x40.
void addCacheFillLines(DataLayout& layout);
// Labels of the cache-filling lines in the order the prologue reads them.
std::vector<std::string> cacheFillLabels();

// The control words and the named save places of segment 1 from `at`.
void addControlWords(DataLayout& layout, std::uint32_t at, std::uint64_t loopOffset,
                     const std::vector<std::string>& savePlaces);

// Writes the .data part; the zero tail keeps the 64 KiB copies of both segments
// inside this source's own data.
void emitData(AsmWriter& out, const DataLayout& layout);
