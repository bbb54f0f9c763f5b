// The memory loops on a small canary buffer: each write loop stores exactly its 16 bytes
// at the start of every element and nothing else, the read loops change nothing, the
// delay variants store the same, and every loop keeps the registers its caller owns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "memtest_round.h"

// Calls fn(a0, ..., a4) with marked values in rbx, rbp and r12 to r15 and returns a mask
// of what the call changed: bit 0 rbx, 1 rbp, 2 to 5 r12 to r15, 6 rsp.
extern "C" std::uint64_t memtest_call_checked(const void* fn, std::uint64_t a0, std::uint64_t a1,
                                              std::uint64_t a2, std::uint64_t a3, std::uint64_t a4);
asm(R"(
    .text
    .intel_syntax noprefix
    .globl memtest_call_checked
    .type memtest_call_checked, @function
memtest_call_checked:
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    sub rsp, 24
    mov [rsp + 8], rsp
    mov rax, rdi
    mov rdi, rsi
    mov rsi, rdx
    mov rdx, rcx
    mov rcx, r8
    mov r8, r9
    movabs rbx, 0x1111111111111111
    movabs rbp, 0x2222222222222222
    movabs r12, 0x3333333333333333
    movabs r13, 0x4444444444444444
    movabs r14, 0x5555555555555555
    movabs r15, 0x6666666666666666
    call rax
    xor r11d, r11d
    movabs r10, 0x1111111111111111
    cmp rbx, r10
    je 1f
    or r11, 1
1:
    movabs r10, 0x2222222222222222
    cmp rbp, r10
    je 2f
    or r11, 2
2:
    movabs r10, 0x3333333333333333
    cmp r12, r10
    je 3f
    or r11, 4
3:
    movabs r10, 0x4444444444444444
    cmp r13, r10
    je 4f
    or r11, 8
4:
    movabs r10, 0x5555555555555555
    cmp r14, r10
    je 5f
    or r11, 16
5:
    movabs r10, 0x6666666666666666
    cmp r15, r10
    je 6f
    or r11, 32
6:
    cmp rsp, [rsp + 8]
    je 7f
    or r11, 64
7:
    mov rax, r11
    add rsp, 24
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret
    .size memtest_call_checked, . - memtest_call_checked
    .att_syntax prefix
)");

namespace {

alignas(16) const std::uint8_t kBlock[16] = {0x38, 0x50, 0xA7, 0x5F, 0x7E, 0xF8, 0x21, 0x19,
                                             0xE4, 0x46, 0x58, 0x76, 0x06, 0xEE, 0x8F, 0xC0};
const std::uint8_t kZeros[16] = {};
const std::uint8_t kOnes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kCanary = 0x5A;  // in none of the stored values
constexpr std::size_t kGuard = 256;

template <class F>
const void* address(F fn) {
    return reinterpret_cast<const void*>(fn);
}

struct Loop {
    const char* name;
    const void* fn;
    bool takesBlock;  // (buffer, block, count, stride[, delay]) in place of (buffer, count, stride[, delay])
    bool delayed;
    const std::uint8_t* stores;  // the 16 bytes stored per element; nullptr for the reads
};

std::vector<Loop> loops() {
    const MemTestLoops& l = memTestLoops();
    return {
        {"mem_read_no_delay", address(l.readNoDelay), false, false, nullptr},
        {"mem_read_delay", address(l.readDelay), false, true, nullptr},
        {"mem_write0_no_delay", address(l.write0NoDelay), false, false, kZeros},
        {"mem_write0_delay", address(l.write0Delay), false, true, kZeros},
        {"mem_write1_no_delay", address(l.write1NoDelay), false, false, kOnes},
        {"mem_write1_delay", address(l.write1Delay), false, true, kOnes},
        {"mem_write2_no_delay", address(l.write2NoDelay), true, false, kBlock},
        {"mem_write2_delay", address(l.write2Delay), true, true, kBlock},
    };
}

// A canary arena with guards on both sides of count elements.
struct Arena {
    Arena(std::uint64_t count, std::uint64_t stride) : count(count), stride(stride) {
        bytes.assign(kGuard + count * stride + kGuard + 64, kCanary);
        auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
        start = reinterpret_cast<std::uint8_t*>((at + kGuard + 63) & ~std::uintptr_t(63));
    }
    // What byte i of the arena must hold after the loop.
    std::uint8_t expected(std::size_t i, const std::uint8_t* stores) const {
        const std::ptrdiff_t off = reinterpret_cast<const std::uint8_t*>(bytes.data()) + i - start;
        if (!stores || off < 0 || static_cast<std::uint64_t>(off) >= count * stride) return kCanary;
        const std::uint64_t inElement = static_cast<std::uint64_t>(off) % stride;
        return inElement < 16 ? stores[inElement] : kCanary;
    }
    std::uint64_t count, stride;
    std::vector<std::uint8_t> bytes;
    std::uint8_t* start;
};

std::uint64_t run(const Loop& l, Arena& a, std::uint64_t delay) {
    const auto buf = reinterpret_cast<std::uint64_t>(a.start);
    if (l.takesBlock)
        return memtest_call_checked(l.fn, buf, reinterpret_cast<std::uint64_t>(kBlock), a.count, a.stride,
                                    delay);
    return memtest_call_checked(l.fn, buf, a.count, a.stride, delay, 0);
}

TEST(MemTestLoops, EachLoopTouchesExactlyItsBytesAndKeepsTheCallersRegisters) {
    for (const Loop& l : loops()) {
        const std::vector<std::uint64_t> delays =
            l.delayed ? std::vector<std::uint64_t>{1, 2, 14, 15, 28, 29, 450} : std::vector<std::uint64_t>{0};
        for (std::uint64_t stride : {16u, 64u, 128u})
            for (std::uint64_t count : {1u, 3u, 17u})
                for (std::uint64_t delay : delays) {
                    SCOPED_TRACE(testing::Message() << l.name << " stride " << stride << " count " << count
                                                    << " delay " << delay);
                    Arena a(count, stride);
                    EXPECT_EQ(run(l, a, delay), 0u) << "registers the caller owns were changed";
                    int wrong = 0;
                    for (std::size_t i = 0; i < a.bytes.size() && wrong < 4; ++i)
                        if (a.bytes[i] != a.expected(i, l.stores)) {
                            ++wrong;
                            ADD_FAILURE()
                                << "byte " << static_cast<std::ptrdiff_t>(a.bytes.data() + i - a.start)
                                << " from the buffer start is 0x" << std::hex << int(a.bytes[i]);
                        }
                }
    }
}

TEST(MemTestLoops, TheReadLoopsFindWhatIsThereAndLeaveIt) {
    // A filled buffer stays as it is under every read loop.
    for (const Loop& l : loops()) {
        if (l.stores) continue;
        SCOPED_TRACE(l.name);
        Arena a(9, 64);
        for (std::size_t i = 0; i < a.bytes.size(); ++i) a.bytes[i] = static_cast<std::uint8_t>(i * 37 + 1);
        const std::vector<std::uint8_t> before = a.bytes;
        EXPECT_EQ(run(l, a, 29), 0u);
        EXPECT_EQ(a.bytes, before);
    }
}

}  // namespace
