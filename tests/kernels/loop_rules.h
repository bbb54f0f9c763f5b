#pragma once
// Pieces for writing a loop image down from a family's loop rules, in objdump's Intel
// text, and for comparing it with the built kernel: operands, chunk edits of the level
// kernels and the whole image of blocks of chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rules {

extern const std::string kD;  // pointer bias of segment 0
extern const std::string kE;  // pointer bias of segment 1

std::string vreg(int width, int n);
// A full-width memory operand [base + disp]; disp "" for none.
std::string mem(int width, const std::string& base, const std::string& disp);

// What a level kernel makes of one chunk of the full loop, as a list of words: "*" the
// whole chunk, a number the instruction of that place in the chunk rule (from 1), "J" the
// early `jmp bk`, "B" the label bk; "-" takes the chunk out with its label, "" leaves the
// label on an empty chunk.
struct ChunkEdit {
    int block, chunk;
    const char* keep;
};

struct Loop {
    int blocks, chunksPerBlock;
    std::function<std::string(int b, int c)> label;
    std::function<std::vector<std::string>(int b, int c)> chunk;  // the full loop's chunk
};

// The image of `loop` with `edits`: each chunk's label line, then its instructions. A cut
// kernel (an edit with "J") without "B" gets bk on its last `backJump`.
std::vector<std::string> image(const Loop& loop, const std::vector<ChunkEdit>& edits,
                               const std::string& backJump);

// The loop image of the built kernel (labels mainloop_T<slot> to _T<slot>code_SEGEND)
// against `want`, written with label names as jump targets.
::testing::AssertionResult loopIs(const std::string& kernel, int slot, const std::vector<std::string>& want);

// The level of a kernel name: the part behind its last underscore.
std::string levelOf(const std::string& name);

}  // namespace rules
