#pragma once
#include <functional>
#include <string>
#include <vector>

#include "kernel_def.h"

// Loops written as chunks of named operations. A family renders each operation of a
// chunk's recipe (operation names separated by blanks) into instructions; a level
// kernel is its full loop with some chunks' recipes replaced.
struct ChunkEdit {
    int block;
    int chunk;
    const char* recipe;  // "-" drops the chunk and its label
};

struct LevelEdits {
    int width;
    int slot;
    const char* level;
    std::vector<ChunkEdit> edits;
};

// The edits of the kernel's width, slot and level, or nullptr.
const LevelEdits* findLevelEdits(const std::vector<LevelEdits>& table, const KernelDef& k, int slot);
// The edited recipe of chunk (block, chunk), or `full` when the edits leave it alone.
std::string chunkRecipe(const LevelEdits* edits, int block, int chunk, const std::string& full);
// Whether any edited chunk holds the operation.
bool editsUse(const LevelEdits* edits, const std::string& op);

// Renders one operation into `lines` (an entry ending in ':' is a label); false when
// the family has no such operation, which stops the generator.
using OpRenderer = std::function<bool(const std::string& op, std::vector<std::string>& lines)>;
std::vector<std::string> renderRecipe(const std::string& recipe, const OpRenderer& render);
