// The loop images of the two qrv kernels, decoded from the built objects by objdump and
// compared instruction by instruction with the kernels' loop rules: every chunk
// (memory-source FMAs, two stores, the load, the compare and branch of each pair), the
// back jump that ends the pass at block 13 and the blocks behind it. The expected text is
// written from the rules here, not taken from the generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loop_rules.h"

namespace {

using rules::kD;
using rules::kE;

constexpr int kQrvChunks = 6;
constexpr int kPassEnd = 83;    // the chunk whose branch is the back jump
constexpr int kQrvBlocks = 23;  // the image goes on to block 22, never run

std::string qrvChunkLabel(int slot, int b, int c) {
    return "block_" + std::to_string(b) + "_chunk_" + std::to_string(c) + "_tot_chunk_" +
           std::to_string(kQrvChunks * b + c) + "_C0T" + std::to_string(slot);
}

// Chunk c of block b: slot 0 works on segment 0 with accumulators rising, slot 1 on
// segment 1 with them falling, mirrored operand and store order; the first chunk of a
// pair falls through its branch, the second jumps to the next pair.
std::vector<std::string> qrvChunkRule(int slot, int b, int c) {
    const int n = kQrvChunks * b + c;
    auto x = [](int r) { return rules::vreg(128, r); };
    auto m = [&](const char* base) { return rules::mem(128, base, slot == 0 ? kD : kE); };
    std::vector<std::string> r;
    if (slot == 0)
        r = {"vfmsub231pd " + x(2 * c) + ",xmm12," + m("rax"),
             "vfmsub231pd " + x(2 * c + 1) + ",xmm12," + m("rbx"),
             "vmovupd " + m("r10") + ",xmm14",
             "vmovupd " + m("r11") + ",xmm15",
             "vmovupd xmm13," + m("r12"),
             c % 2 == 0 ? "cmp r8,r8" : "cmp r8,r9"};
    else
        r = {"vfmadd132pd " + x(11 - 2 * c) + ",xmm12," + m("rdx"),
             "vfmadd132pd " + x(10 - 2 * c) + ",xmm12," + m("rcx"),
             "vmovupd " + m("r14") + ",xmm14",
             "vmovupd " + m("r13") + ",xmm15",
             "vmovupd xmm13," + m("r12"),
             c % 2 == 0 ? "cmp r8,r9" : "cmp r8,r8"};
    if (n == kPassEnd) {
        r.push_back("jmp r15");
    } else if (n == kQrvBlocks * kQrvChunks - 1) {
        r.insert(r.end(), {"jmp r15", "ret"});
    } else {
        const std::string next =
            c + 1 < kQrvChunks ? qrvChunkLabel(slot, b, c + 1) : qrvChunkLabel(slot, b + 1, 0);
        r.push_back((slot == 0 ? "jne " : "je ") + next);
    }
    return r;
}

class QrvInstructions : public ::testing::TestWithParam<int> {};

TEST_P(QrvInstructions, ImageFollowsTheRules) {
    const int slot = GetParam();
    rules::Loop loop{kQrvBlocks, kQrvChunks, [&](int b, int c) { return qrvChunkLabel(slot, b, c); },
                     [&](int b, int c) { return qrvChunkRule(slot, b, c); }};
    const std::string name = "qrv_avx128_smt_nopvp_t" + std::to_string(slot) + "_100";
    EXPECT_TRUE(rules::loopIs(name, slot, rules::image(loop, {}, "jmp r15")));
}

INSTANTIATE_TEST_SUITE_P(BothSlots, QrvInstructions, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "t" + std::to_string(info.param);
                         });

}  // namespace
