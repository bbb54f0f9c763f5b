/*
 * Builds expected loop images as lists of objdump Intel text lines and checks them against the
 * built kernels. image walks a Loop block by block and chunk by chunk, writing each chunk's label
 * line and then either the chunk's full rule or the words of its ChunkEdit, and places bk for cut
 * kernels. loopIs decodes the object, takes the lines between the slot's two loop labels and
 * compares them with the wanted lines after their label names are resolved.
 */
#include "loop_rules.h"

#include <sstream>

#include "kernel_disassembly.h"

namespace rules {

const std::string kD = "0x5a5a5a5a";
const std::string kE = "0x25a5a5a5";

// 512 selects zmm, 256 ymm, and any other width xmm.
std::string vreg(int width, int n) {
    return std::string(width == 512 ? "zmm" : width == 256 ? "ymm" : "xmm") + std::to_string(n);
}

// E.g. mem(256, "rax", kD) gives "YMMWORD PTR [rax+0x5a5a5a5a]"; an empty disp gives "[rax]".
std::string mem(int width, const std::string& base, const std::string& disp) {
    return std::string(width == 512   ? "ZMMWORD"
                       : width == 256 ? "YMMWORD"
                                      : "XMMWORD") +
           " PTR [" + base + (disp.empty() ? "" : "+" + disp) + "]";
}

namespace {

// Returns the first edit for block b, chunk c, or nullptr when the chunk is unedited.
const ChunkEdit* editOf(const std::vector<ChunkEdit>& edits, int b, int c) {
    for (const ChunkEdit& e : edits)
        if (e.block == b && e.chunk == c) return &e;
    return nullptr;
}

}  // namespace

std::vector<std::string> image(const Loop& loop, const std::vector<ChunkEdit>& edits,
                               const std::string& backJump) {
    std::vector<std::string> lines;
    bool cut = false, bkPlaced = false;
    for (int b = 0; b < loop.blocks; ++b)
        for (int c = 0; c < loop.chunksPerBlock; ++c) {
            const ChunkEdit* e = editOf(edits, b, c);
            // "-" drops both the chunk's label and its instructions.
            if (e && std::string(e->keep) == "-") continue;
            lines.push_back(loop.label(b, c) + ":");
            const std::vector<std::string> rule = loop.chunk(b, c);
            if (!e) {
                lines.insert(lines.end(), rule.begin(), rule.end());
                continue;
            }
            std::istringstream words(e->keep);
            for (std::string w; words >> w;) {
                if (w == "*") {
                    lines.insert(lines.end(), rule.begin(), rule.end());
                } else if (w == "J") {
                    lines.push_back("jmp bk");
                    cut = true;
                } else if (w == "B") {
                    lines.push_back("bk:");
                    bkPlaced = true;
                } else {
                    // Numbers count from 1; one outside the rule yields a placeholder line that
                    // makes the comparison fail visibly.
                    const std::size_t at = std::stoul(w) - 1;
                    lines.push_back(at < rule.size() ? rule[at] : "(no instruction " + w + " in the rule)");
                }
            }
        }
    // With a cut but no "B", bk goes on the last line equal to backJump; it.base() - 1 is the
    // forward position of that line.
    if (cut && !bkPlaced)
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (*it == backJump) {
                lines.insert(it.base() - 1, "bk:");
                break;
            }
    return lines;
}

::testing::AssertionResult loopIs(const std::string& kernel, int slot, const std::vector<std::string>& want) {
    const Image img = decode(kernel);
    if (!img.error.empty()) return ::testing::AssertionFailure() << img.error;
    const std::string start = "mainloop_T" + std::to_string(slot);
    const std::vector<std::string> got = loopLines(img, start, "_T" + std::to_string(slot) + "code_SEGEND");
    return sameLines(got, resolveLines(img, start, want));
}

// A name without an underscore gives npos + 1 = 0, so the whole name is returned.
std::string levelOf(const std::string& name) { return name.substr(name.rfind('_') + 1); }

}  // namespace rules
