// _sync_test reads the start word and leaves every register but rax and the flags.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "pmax_sync.h"

// Fills every general register but rax and rsp, and zmm0-31, from `in`, calls
// _sync_test, and stores the same registers (and rax) to `out`.
// Layout of both: 14 quadwords (rbx rcx rdx rsi rdi rbp r8-r15), then 32 x 64 bytes.
extern "C" std::uint64_t zor_sync_probe(const void* in, void* out);
asm(R"(
    .intel_syntax noprefix
    .text
    .globl zor_sync_probe
    .type zor_sync_probe, @function
zor_sync_probe:
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    push rsi
    push rdi
    vmovdqu64 zmm0, [rdi + 112 + 0*64]
    vmovdqu64 zmm1, [rdi + 112 + 1*64]
    vmovdqu64 zmm2, [rdi + 112 + 2*64]
    vmovdqu64 zmm3, [rdi + 112 + 3*64]
    vmovdqu64 zmm4, [rdi + 112 + 4*64]
    vmovdqu64 zmm5, [rdi + 112 + 5*64]
    vmovdqu64 zmm6, [rdi + 112 + 6*64]
    vmovdqu64 zmm7, [rdi + 112 + 7*64]
    vmovdqu64 zmm8, [rdi + 112 + 8*64]
    vmovdqu64 zmm9, [rdi + 112 + 9*64]
    vmovdqu64 zmm10, [rdi + 112 + 10*64]
    vmovdqu64 zmm11, [rdi + 112 + 11*64]
    vmovdqu64 zmm12, [rdi + 112 + 12*64]
    vmovdqu64 zmm13, [rdi + 112 + 13*64]
    vmovdqu64 zmm14, [rdi + 112 + 14*64]
    vmovdqu64 zmm15, [rdi + 112 + 15*64]
    vmovdqu64 zmm16, [rdi + 112 + 16*64]
    vmovdqu64 zmm17, [rdi + 112 + 17*64]
    vmovdqu64 zmm18, [rdi + 112 + 18*64]
    vmovdqu64 zmm19, [rdi + 112 + 19*64]
    vmovdqu64 zmm20, [rdi + 112 + 20*64]
    vmovdqu64 zmm21, [rdi + 112 + 21*64]
    vmovdqu64 zmm22, [rdi + 112 + 22*64]
    vmovdqu64 zmm23, [rdi + 112 + 23*64]
    vmovdqu64 zmm24, [rdi + 112 + 24*64]
    vmovdqu64 zmm25, [rdi + 112 + 25*64]
    vmovdqu64 zmm26, [rdi + 112 + 26*64]
    vmovdqu64 zmm27, [rdi + 112 + 27*64]
    vmovdqu64 zmm28, [rdi + 112 + 28*64]
    vmovdqu64 zmm29, [rdi + 112 + 29*64]
    vmovdqu64 zmm30, [rdi + 112 + 30*64]
    vmovdqu64 zmm31, [rdi + 112 + 31*64]
    mov rax, rdi
    mov rbx, [rax + 0]
    mov rcx, [rax + 8]
    mov rdx, [rax + 16]
    mov rsi, [rax + 24]
    mov rdi, [rax + 32]
    mov rbp, [rax + 40]
    mov r8, [rax + 48]
    mov r9, [rax + 56]
    mov r10, [rax + 64]
    mov r11, [rax + 72]
    mov r12, [rax + 80]
    mov r13, [rax + 88]
    mov r14, [rax + 96]
    mov r15, [rax + 104]
    call _sync_test
    push rax
    mov rax, [rsp + 16]  # out (pushed before in)
    mov [rax + 0], rbx
    mov [rax + 8], rcx
    mov [rax + 16], rdx
    mov [rax + 24], rsi
    mov [rax + 32], rdi
    mov [rax + 40], rbp
    mov [rax + 48], r8
    mov [rax + 56], r9
    mov [rax + 64], r10
    mov [rax + 72], r11
    mov [rax + 80], r12
    mov [rax + 88], r13
    mov [rax + 96], r14
    mov [rax + 104], r15
    vmovdqu64 [rax + 112 + 0*64], zmm0
    vmovdqu64 [rax + 112 + 1*64], zmm1
    vmovdqu64 [rax + 112 + 2*64], zmm2
    vmovdqu64 [rax + 112 + 3*64], zmm3
    vmovdqu64 [rax + 112 + 4*64], zmm4
    vmovdqu64 [rax + 112 + 5*64], zmm5
    vmovdqu64 [rax + 112 + 6*64], zmm6
    vmovdqu64 [rax + 112 + 7*64], zmm7
    vmovdqu64 [rax + 112 + 8*64], zmm8
    vmovdqu64 [rax + 112 + 9*64], zmm9
    vmovdqu64 [rax + 112 + 10*64], zmm10
    vmovdqu64 [rax + 112 + 11*64], zmm11
    vmovdqu64 [rax + 112 + 12*64], zmm12
    vmovdqu64 [rax + 112 + 13*64], zmm13
    vmovdqu64 [rax + 112 + 14*64], zmm14
    vmovdqu64 [rax + 112 + 15*64], zmm15
    vmovdqu64 [rax + 112 + 16*64], zmm16
    vmovdqu64 [rax + 112 + 17*64], zmm17
    vmovdqu64 [rax + 112 + 18*64], zmm18
    vmovdqu64 [rax + 112 + 19*64], zmm19
    vmovdqu64 [rax + 112 + 20*64], zmm20
    vmovdqu64 [rax + 112 + 21*64], zmm21
    vmovdqu64 [rax + 112 + 22*64], zmm22
    vmovdqu64 [rax + 112 + 23*64], zmm23
    vmovdqu64 [rax + 112 + 24*64], zmm24
    vmovdqu64 [rax + 112 + 25*64], zmm25
    vmovdqu64 [rax + 112 + 26*64], zmm26
    vmovdqu64 [rax + 112 + 27*64], zmm27
    vmovdqu64 [rax + 112 + 28*64], zmm28
    vmovdqu64 [rax + 112 + 29*64], zmm29
    vmovdqu64 [rax + 112 + 30*64], zmm30
    vmovdqu64 [rax + 112 + 31*64], zmm31
    vzeroupper
    pop rax
    pop rdi
    pop rsi
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret
    .size zor_sync_probe, . - zor_sync_probe
    .att_syntax prefix
)");

namespace {

// 14 general-register quadwords (112 bytes) followed by 32 zmm images of 64 bytes, giving 112 +
// 2048 = 2160 bytes. This must match the offsets hard-coded in the probe.
constexpr std::size_t kProbeBytes = 14 * 8 + 32 * 64;

// The fixture points the global pmax_sync at a fresh page of its own so each test controls the
// start word, then puts the old pointer back when the test ends.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One anonymous shared page; anonymous mappings start zero-filled, so the word reads 0
        // until a test writes it.
        void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        word_ = static_cast<volatile std::int32_t*>(p);
        // The previous pointer is saved before the redirect so TearDown can restore it.
        saved_ = pmax_sync;
        pmax_sync = word_;
    }
    void TearDown() override {
        // The pointer is restored before the page is unmapped, so pmax_sync never points at a
        // freed page.
        pmax_sync = saved_;
        munmap(const_cast<std::int32_t*>(word_), 4096);
    }
    volatile std::int32_t* word_ = nullptr;
    volatile std::int32_t* saved_ = nullptr;
};

// Any nonzero word counts as set, including negative values, the sign bit alone and a value with
// only bit 8 set. Only 0 gives 0.
TEST_F(SyncTest, ReturnsWhetherTheWordIsSet) {
    const struct {
        std::int32_t word;
        int result;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}, {INT32_MIN, 1}, {0x100, 1}};
    for (const auto& c : cases) {
        *word_ = c.word;
        // The streamed word names which case failed.
        EXPECT_EQ(_sync_test(), c.result) << c.word;
    }
}

TEST_F(SyncTest, ChangesNoRegisterButRax) {
    // The test asserts rather than skips, so a processor without AVX-512 shows as a failure.
    ASSERT_TRUE(__builtin_cpu_supports("avx512f"))
        << "the probe fills zmm registers: this processor lacks them";
    alignas(64) std::uint8_t in[kProbeBytes], out[kProbeBytes];
    // Byte i holds (i*37+11) mod 256, for example 11, 48, 85. Because 37 is odd, any 256
    // consecutive bytes are all different, so every register gets a distinct nonzero-looking
    // pattern and a swapped or cleared register stands out.
    for (std::size_t i = 0; i < kProbeBytes; ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::int32_t word : {0, 1}) {
        *word_ = word;
        // Clearing out each round stops round 0's stored values from satisfying round 1's
        // comparisons.
        std::memset(out, 0, sizeof out);
        // The probe returns _sync_test's rax, which should be 1 for word 1 and 0 for word 0.
        EXPECT_EQ(zor_sync_probe(in, out), word ? 1u : 0u);
        // Index r follows the layout order rbx, rcx, rdx, rsi, rdi, rbp, r8 to r15, at 8 bytes
        // each.
        for (std::size_t r = 0; r < 14; ++r)
            EXPECT_EQ(std::memcmp(in + 8 * r, out + 8 * r, 8), 0) << "general register " << r;
        // Each zmm register is compared in full, all 64 bytes from offset 112 + 64r.
        for (std::size_t r = 0; r < 32; ++r)
            EXPECT_EQ(std::memcmp(in + 112 + 64 * r, out + 112 + 64 * r, 64), 0) << "zmm" << r;
    }
}

}  // namespace
