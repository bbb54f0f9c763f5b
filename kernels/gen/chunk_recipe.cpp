/*
 * Finds a kernel's chunk edits by width, slot and level, chooses each chunk's recipe from them,
 * and expands a recipe into instruction lines through the family's renderer.
 */
#include "chunk_recipe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

const LevelEdits* findLevelEdits(const std::vector<LevelEdits>& table, const KernelDef& k, int slot) {
    // The first matching entry wins, so a duplicate later in the table is never used.
    for (const LevelEdits& e : table)
        if (e.width == k.width && e.slot == slot && k.level == e.level) return &e;
    return nullptr;
}

std::string chunkRecipe(const LevelEdits* edits, int block, int chunk, const std::string& full) {
    if (edits)
        for (const ChunkEdit& e : edits->edits)
            if (e.block == block && e.chunk == chunk) return e.recipe;
    return full;
}

bool editsUse(const LevelEdits* edits, const std::string& op) {
    if (!edits) return false;
    for (const ChunkEdit& e : edits->edits) {
        std::istringstream ops(e.recipe);
        std::string o;
        // Matches whole operation names split at blanks, so "ld" does not match inside "ldx".
        while (ops >> o)
            if (o == op) return true;
    }
    return false;
}

std::vector<std::string> renderRecipe(const std::string& recipe, const OpRenderer& render) {
    std::vector<std::string> lines;
    std::istringstream ops(recipe);
    std::string op;
    while (ops >> op) {
        // An unknown operation ends the generator at once rather than leave an incomplete loop.
        if (!render(op, lines)) {
            std::fprintf(stderr, "unknown chunk operation %s\n", op.c_str());
            std::exit(1);
        }
    }
    return lines;
}
