// The delay loops, counted instruction by instruction: a child runs one loop under
// single-stepping, and every executed instruction is classed by its bytes. The write
// delay is `delay` turns of nop, dec, jnz per element; the read delay runs a 45-filler
// block (35 nops, 10 moves of a register to itself) per 14 units while more than 14
// remain, then the last 1 to 14 units on the same one-nop loop.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include "memtest.h"

namespace {

struct Count {
    bool ok = false;
    std::uint64_t instructions = 0, nops = 0, selfMoves = 0;
};

bool isSelfMove(std::uint64_t bytes) {
    const unsigned rex = bytes & 0xff, op = (bytes >> 8) & 0xff, modrm = (bytes >> 16) & 0xff;
    const bool sameExt = ((rex >> 2) & 1) == (rex & 1);  // REX.R and REX.B
    return (rex & 0xf8) == 0x48 && sameExt && op == 0x89 && (modrm >> 6) == 3 &&
           ((modrm >> 3) & 7) == (modrm & 7);
}

// Runs call() in a traced child and counts the instructions of fn from its entry to its
// return.
template <class Call>
Count trace(const void* fn, Call call) {
    Count c;
    alignas(64) static std::uint8_t buffer[64 * 4];
    (void)buffer;
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        call(buffer);
        _exit(0);
    }
    if (pid < 0) return c;
    int st = 0;
    auto step = [&](user_regs_struct& r) {
        if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) return false;
        if (waitpid(pid, &st, 0) != pid || !WIFSTOPPED(st)) return false;
        return ptrace(PTRACE_GETREGS, pid, nullptr, &r) == 0;
    };
    user_regs_struct r{};
    const auto entry = reinterpret_cast<std::uint64_t>(fn);
    bool ok = waitpid(pid, &st, 0) == pid && WIFSTOPPED(st);
    for (int i = 0; ok && i < 2000000 && r.rip != entry; ++i) ok = step(r);
    if (ok && r.rip == entry) {
        errno = 0;
        const auto ret = static_cast<std::uint64_t>(ptrace(PTRACE_PEEKDATA, pid, r.rsp, nullptr));
        ok = errno == 0;
        while (ok && r.rip != ret && c.instructions < 1000000) {
            const auto bytes = static_cast<std::uint64_t>(ptrace(PTRACE_PEEKTEXT, pid, r.rip, nullptr));
            ++c.instructions;
            c.nops += (bytes & 0xff) == 0x90;
            c.selfMoves += isSelfMove(bytes);
            ok = step(r);
        }
        c.ok = ok && r.rip == ret;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return c;
}

constexpr std::uint64_t kStride = 64;

Count readDelay(std::uint64_t count, std::uint64_t delay) {
    return trace(reinterpret_cast<const void*>(&mem_read_delay),
                 [=](void* b) { mem_read_delay(b, count, kStride, delay); });
}

TEST(MemTestDelayTrace, TheWriteDelayTurnsOnceAUnitForEveryElement) {
    alignas(16) static const std::uint8_t block[16] = {};
    using Loop = Count (*)(std::uint64_t count, std::uint64_t delay);
    const struct {
        const char* name;
        Loop run;
    } loops[] = {
        // clang-format off
        {"mem_write0_delay",
         [](std::uint64_t n, std::uint64_t d) {
             return trace(reinterpret_cast<const void*>(&mem_write0_delay),
                          [=](void* b) { mem_write0_delay(b, n, kStride, d); });
         }},
        {"mem_write1_delay",
         [](std::uint64_t n, std::uint64_t d) {
             return trace(reinterpret_cast<const void*>(&mem_write1_delay),
                          [=](void* b) { mem_write1_delay(b, n, kStride, d); });
         }},
        {"mem_write2_delay",
         [](std::uint64_t n, std::uint64_t d) {
             return trace(reinterpret_cast<const void*>(&mem_write2_delay),
                          [=](void* b) { mem_write2_delay(b, block, n, kStride, d); });
         }},
        // clang-format on
    };
    for (const auto& l : loops)
        for (std::uint64_t n : {1u, 3u}) {
            const Count base = l.run(n, 1);
            ASSERT_TRUE(base.ok) << l.name;
            for (std::uint64_t d : {1u, 2u, 14u, 15u, 50u}) {
                SCOPED_TRACE(testing::Message() << l.name << " count " << n << " delay " << d);
                const Count c = l.run(n, d);
                ASSERT_TRUE(c.ok);
                EXPECT_EQ(c.nops, n * d);
                EXPECT_EQ(c.selfMoves, 0u);
                EXPECT_EQ(c.instructions - base.instructions, 3 * n * (d - 1));
            }
        }
}

TEST(MemTestDelayTrace, TheReadDelayRunsTheFillerBlockPer14UnitsAboveFourteen) {
    for (std::uint64_t n : {1u, 3u}) {
        const Count base = readDelay(n, 1);
        ASSERT_TRUE(base.ok);
        for (std::uint64_t d : {1u, 2u, 13u, 14u, 15u, 16u, 28u, 29u, 42u, 43u, 100u}) {
            SCOPED_TRACE(testing::Message() << "count " << n << " delay " << d);
            const std::uint64_t blocks = (d - 1) / 14, rest = d - 14 * blocks;  // rest is 1 to 14
            const Count c = readDelay(n, d);
            ASSERT_TRUE(c.ok);
            EXPECT_EQ(c.nops, n * (35 * blocks + rest));
            EXPECT_EQ(c.selfMoves, n * 10 * blocks);
            // A block pass: compare, branch, 45 fillers, subtract, jump back.
            EXPECT_EQ(c.instructions - base.instructions, n * (49 * blocks + 3 * (rest - 1)));
        }
    }
}

TEST(MemTestDelayTrace, TheLoopsWithoutDelayRunNoNop) {
    alignas(16) static const std::uint8_t block[16] = {};
    const struct {
        const void* fn;
        void (*call)(void*);
    } loops[] = {
        // clang-format off
        {reinterpret_cast<const void*>(&mem_read_no_delay), [](void* b) { mem_read_no_delay(b, 3, kStride); }},
        {reinterpret_cast<const void*>(&mem_write0_no_delay), [](void* b) { mem_write0_no_delay(b, 3, kStride); }},
        {reinterpret_cast<const void*>(&mem_write1_no_delay), [](void* b) { mem_write1_no_delay(b, 3, kStride); }},
        {reinterpret_cast<const void*>(&mem_write2_no_delay),
         [](void* b) { mem_write2_no_delay(b, block, 3, kStride); }},
        // clang-format on
    };
    for (const auto& l : loops) {
        const Count c = trace(l.fn, l.call);
        ASSERT_TRUE(c.ok);
        EXPECT_EQ(c.nops, 0u);
        // Per element: at most two accesses, the step, the count and the branch.
        EXPECT_LE(c.instructions, 3 * 5 + 2u);
    }
}

}  // namespace
