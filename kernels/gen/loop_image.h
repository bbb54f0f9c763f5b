#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "asm_writer.h"

// A loop image laid out in chunks. A chunk with a position starts at that offset
// from the image start, the gap before it filled with one-byte nops; any other chunk
// follows its predecessor directly.
struct ImageChunk {
    std::vector<std::string> labels;  // labels on the chunk's first byte
    bool placed = false;
    std::uint32_t position = 0;
    std::uint8_t fill = 0x90;        // byte of the gap before a placed chunk
    std::vector<std::string> lines;  // instructions; an entry ending in ':' is a label
};

void emitImage(AsmWriter& out, const std::string& startLabel, const std::string& endLabel,
               const std::vector<ImageChunk>& chunks);
