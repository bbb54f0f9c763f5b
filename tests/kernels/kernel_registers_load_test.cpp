// The pointer and branch registers that a kernel's loop relies on, read from the running
// child inside its loop (the loops change no general register), against the values the
// loop rules give relative to the round address R. D and E are the pointer biases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel_figures.h"
#include "kernel_runner.h"

namespace {

// The contracts give each biased pointer as its offset from R less D or E. With R = 0x100000000,
// the ndl group A rax is expected to be 0x100010000 - 0x5a5a5a5a = 0xa5b5a5a6.
constexpr std::int64_t D = 0x5a5a5a5a, E = 0x25a5a5a5;
// Only a fromR equal to kRelative adds R to the value; any other fromR leaves the value compared
// as it stands.
constexpr std::int64_t kRelative = 1;  // marks a value as an offset from R

// One register check: the name must be one that regValue knows, and value may be negative, since
// offsets below R are stored as signed numbers.
struct Reg {
    const char* name;
    std::int64_t value;
    std::int64_t fromR;  // kRelative: value is R + value; 0: an absolute value
};

// A kernel is checked against every contract whose prefix begins its name. Full names such as
// "ndl_avx256_smt_pvp_t0_100" pick one kernel, while prefixes ending in "_" such as
// "cvt_avx512_smt_pvp_t0_" cover every kernel that starts with them.
struct Contract {
    const char* prefix;  // every kernel whose name starts with it
    std::vector<Reg> regs;
};

// The table is a function-local static, built on the first call and shared by withContract (while
// the suite is instantiated) and by every test run. A register a contract leaves out is not
// checked for that kernel.
const std::vector<Contract>& contracts() {
    static const std::vector<Contract> c = {
        // ndl and ndl_d, one kernel of each prologue group and slot. Segment 0 lies at
        // R + 0x10000 (ld1 LO +0x000, st1 LO +0x040, ld2 LO +0xd40), segment 1 at R - 0x20000
        // (ld1 HI +0xf000, ld2 HI +0xfd40, st1 HI +0xff40), or R + 0x20000 where so formed.
        // clang-format off
            {"ndl_avx256_smt_pvp_t0_100",  // group A
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10d40 - D, kRelative}, {"rcx", -0x11000 - D, kRelative},
                {"rdx", -0x102c0 - D, kRelative}, {"r10", 0x10040 - D, kRelative}, {"r11", 0x10060 - D, kRelative},
                {"r15", 0x10101e, kRelative}, {"r8", 0x5a5a5a5a5a5a5a5a, 0}, {"r9", 0x5a5a5a5a5a5a5a59, 0}}},
            {"ndl_avx128_smt_pvp_t1_100",  // group B
              {{"rcx", -0x11000 - D, kRelative}, {"rdx", -0x102c0 - D, kRelative}, {"r13", -0x100c0 - D, kRelative},
                {"r14", -0x100a0 - D, kRelative}, {"r10", 0x10040 - D, kRelative}, {"r11", 0x10060 - D, kRelative},
                {"r15", -0x101de5, kRelative}, {"r8", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a4ull), 0}}},
            {"ndl_d_avx512_smt_pvp_t0_100",  // group C t0
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10d40 - D, kRelative}, {"r10", 0x10040 - D, kRelative},
                {"r11", 0x10040 - D, kRelative}, {"r15", 0x101024, kRelative}, {"r8", 0x5a5a5a5a5a5a5a5a, 0},
                {"r9", 0x5a5a5a5a5a5a5a59, 0}}},
            {"ndl_avx512_smt_pvp_t1_90",  // group C t1: the loads formed with + data1_offset
              {{"rcx", 0x2f000 - D, kRelative}, {"rdx", 0x2fd40 - D, kRelative}, {"r13", -0x100c0 - D, kRelative},
                {"r14", -0x100c0 - D, kRelative}, {"r15", 0x101ddc, kRelative},
                {"r8", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a4ull), 0}}},
            {"ndl_avx512_smt_pvp_2fma_t0_100",  // group D t0
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10d40 - D, kRelative}, {"rcx", -0x11000 - E, kRelative},
                {"rdx", -0x102c0 - E, kRelative}, {"r10", 0x10040 - D, kRelative}, {"r11", 0x10040 - D, kRelative},
                {"r13", -0x100c0 - E, kRelative}, {"r14", -0x100c0 - E, kRelative}, {"r15", 0x10101b, kRelative},
                {"r8", 0x5a5a5a5a5a5a5a5a, 0}, {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0}}},
            {"ndl_avx512_smt_pvp_2fma_t1_100",  // group D t1
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10d40 - D, kRelative}, {"rcx", -0x11000 - E, kRelative},
                {"rdx", -0x102c0 - E, kRelative}, {"r10", 0x10040 - D, kRelative}, {"r11", 0x10040 - D, kRelative},
                {"r13", -0x100c0 - E, kRelative}, {"r14", -0x100c0 - E, kRelative}, {"r15", 0x10105b, kRelative},
                {"r8", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0}}},
            {"ndl_avx128_smt_nopvp_t0_100",  // group E 128 and 256 t0
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10d40 - D, kRelative}, {"rcx", -0x11000 - D, kRelative},
                {"rdx", -0x102c0 - D, kRelative}, {"r10", 0x10040 - D, kRelative}, {"r11", 0x10060 - D, kRelative},
                {"r15", 0x101013, kRelative}, {"r8", 0x5a5a5a5a5a5a5a5a, 0}, {"r9", 0x5a5a5a5a5a5a5a59, 0}}},
            {"ndl_avx256_smt_nopvp_t1_100",  // group E 128 and 256 t1
              {{"rcx", -0x11000 - D, kRelative}, {"rdx", -0x102c0 - D, kRelative}, {"r13", -0x100c0 - D, kRelative},
                {"r14", -0x100a0 - D, kRelative}, {"r15", -0x101ded, kRelative},
                {"r8", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a4ull), 0}}},
            {"ndl_avx512_smt_nopvp_t0_100",  // group E 512 t0
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10d40 - D, kRelative}, {"r10", 0x10040 - D, kRelative},
                {"r11", 0x10040 - D, kRelative}, {"r15", 0x101019, kRelative}, {"r8", 0x5a5a5a5a5a5a5a5a, 0},
                {"r9", 0x5a5a5a5a5a5a5a59, 0}}},
            {"ndl_avx512_smt_nopvp_t1_100",  // group E 512 t1: the loads formed with + data1_offset
              {{"rcx", 0x2f000 - E, kRelative}, {"rdx", 0x2fd40 - E, kRelative}, {"r13", -0x100c0 - E, kRelative},
                {"r14", -0x100c0 - E, kRelative}, {"r15", 0x101de7, kRelative},
                {"r8", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a4ull), 0}}},
        // clang-format on
        // cvt smt 128 and 256 bits (group F): lines read at their skews; r11 keeps data1_offset.
        // clang-format off
            {"cvt_avx128_smt_pvp_t0_100",
              {{"rax", 0x10000 + 0x1f - D, kRelative}, {"rbx", 0x10d40 + 0x1f - D, kRelative},
                {"rcx", -0x11000 + 0x1d - E, kRelative}, {"rdx", -0x102c0 + 0x1d - E, kRelative},
                {"r10", 0x18080 + 0x1e - D, kRelative}, {"r8", 0x18080 + 0x1e, kRelative},
                {"r14", -0x100c0 + 0x1f - E, kRelative}, {"r9", -0x100c0 + 0x1f, kRelative}, {"r11", 0x20000, 0},
                {"r15", 0x101000, kRelative}}},
            {"cvt_avx256_smt_pvp_t1_100",
              {{"rax", 0x10000 + 0x1f - D, kRelative}, {"rbx", 0x10d40 + 0x1f - D, kRelative},
                {"rcx", -0x11000 + 0x1d - E, kRelative}, {"rdx", -0x102c0 + 0x1d - E, kRelative},
                {"r10", 0x18080 + 0x1e - D, kRelative}, {"r8", 0x18080 + 0x1e, kRelative},
                {"r14", -0x100c0 + 0x1f - E, kRelative}, {"r9", -0x100c0 + 0x1f, kRelative}, {"r11", 0x20000, 0},
                {"r15", -0x101e00, kRelative}}},
            {"cvt_avx512_smt_pvp_t0_",
              {{"rax", 0x10040 - D, kRelative}, {"r8", 0x18080, kRelative}, {"r15", 0x101000, kRelative},
                {"r11", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r12", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a4ull), 0}}},
            {"cvt_avx512_smt_pvp_t1_",
              {{"rcx", -0x10fc0 - E, kRelative}, {"r8", -0x100c0, kRelative}, {"r15", -0x101d40, kRelative},
                {"r11", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0}, {"r12", 0x5a5a5a5a5a5a5a5a, 0}}},
            {"cvt_avx128_st_t0_",
              {{"rax", 0x10000 + 0x2f - D, kRelative}, {"rbx", 0x10d40 + 0x2f - D, kRelative},
                {"rcx", -0x11000 + 0x2d - E, kRelative}, {"rdx", -0x102c0 + 0x2d - E, kRelative},
                {"r8", 0x18080 + 0x2e, kRelative}, {"r10", 0x18080 + 0x2e - D, kRelative},
                {"r14", -0x100c0 + 0x2f - E, kRelative}, {"r12", 0x101000, kRelative}}},
            {"cvt_avx256_st_t0_",
              {{"rax", 0x10000 + 0x1f - D, kRelative}, {"rbx", 0x10d40 + 0x1f - D, kRelative},
                {"rcx", -0x11000 + 0x1d - E, kRelative}, {"rdx", -0x102c0 + 0x1d - E, kRelative},
                {"r8", 0x18080 + 0x1e, kRelative}, {"r10", 0x18080 + 0x1e - D, kRelative},
                {"r14", -0x100c0 + 0x1f - E, kRelative}, {"r12", 0x101000, kRelative}}},
            {"qrv_avx128_smt_nopvp_t0_",
              {{"rax", 0x10000 - D, kRelative}, {"rbx", 0x10010 - D, kRelative}, {"r10", 0x18080 - D, kRelative},
                {"r11", 0x180a0 - D, kRelative}, {"r12", 0x10020 - D, kRelative}, {"r15", 0x10100d, kRelative},
                {"r8", 0x5a5a5a5a5a5a5a5a, 0}, {"r9", 0x5a5a5a5a5a5a5a59, 0}}},
            {"qrv_avx128_smt_nopvp_t1_",
              {{"rdx", -0x162c0 + 0x10 - E, kRelative}, {"rcx", -0x162c0 - E, kRelative},
                {"r14", -0x16fc0 + 0x20 - E, kRelative}, {"r13", -0x16fc0 - E, kRelative},
                {"r12", -0x162c0 + 0x20 - E, kRelative}, {"r15", -0x101ded, kRelative},
                {"r8", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a5ull), 0},
                {"r9", static_cast<std::int64_t>(0xa5a5a5a5a5a5a5a4ull), 0}}},
        // clang-format on
    };
    // The reference stays valid for the whole program, because it points at the static.
    return c;
}

// Looks a register up by name through a table of pointers to user_regs_struct members, so a
// contract can name its registers as text. Only the twelve listed names resolve.
std::uint64_t regValue(const user_regs_struct& r, const std::string& name) {
    const struct {
        const char* name;
        unsigned long long user_regs_struct::*field;
    } table[] = {{"rax", &user_regs_struct::rax},
                 {"rbx", &user_regs_struct::rbx},
                 {"rcx", &user_regs_struct::rcx},
                 // clang-format off
                              {"rdx", &user_regs_struct::rdx}, {"r8", &user_regs_struct::r8},   {"r9", &user_regs_struct::r9},
                              {"r10", &user_regs_struct::r10}, {"r11", &user_regs_struct::r11}, {"r12", &user_regs_struct::r12},
                              {"r13", &user_regs_struct::r13}, {"r14", &user_regs_struct::r14}, {"r15", &user_regs_struct::r15}};
    // clang-format on
    for (const auto& t : table)
        if (name == t.name) return r.*t.field;
    // An unknown name records a non-fatal failure and gives 0. The caller's EXPECT_EQ then also
    // fails unless the wanted value happens to be 0.
    ADD_FAILURE() << "no register " << name;
    return 0;
}

// Keeps kernel-list order and drops each kernel with no matching prefix, so such kernels get no
// instance of this test. A kernel matched by two prefixes would be pushed once for each match.
std::vector<figures::Kernel> withContract() {
    std::vector<figures::Kernel> out;
    for (const figures::Kernel& k : figures::kernels())
        for (const Contract& c : contracts())
            if (std::strncmp(k.name, c.prefix, std::strlen(c.prefix)) == 0) out.push_back(k);
    return out;
}

// Parameterised by a copy of each figures::Kernel; the fixture adds no state of its own.
class KernelRegisters : public ::testing::TestWithParam<figures::Kernel> {};

// Starts one kernel, stops it once inside its loop image and compares the listed registers with
// the contract. Because the loops change no general register, any stop inside the image should
// show the same values.
TEST_P(KernelRegisters, PointersAndBranchOperandsInTheLoop) {
    const figures::Kernel& k = GetParam();
    // A 512-bit kernel needs avx512f and the others need fma. A missing feature fails the test
    // rather than skipping it.
    if (k.width == 512 ? !__builtin_cpu_supports("avx512f") : !__builtin_cpu_supports("fma"))
        GTEST_FAIL() << "this processor lacks the kernel's instructions";
    const KernelInfo* info = findKernel(k.name);
    ASSERT_NE(info, nullptr);
    runner::KernelMemory mem;
    ASSERT_TRUE(mem.map()) << "no power-of-two round address could be mapped";
    // The start word is set to 1 before the child starts, so a kernel with a barrier goes on into
    // its loop without waiting.
    mem.setWord(1);
    const std::uint64_t R = mem.round();
    // A kernel marked below has its image copied under R, so its loop starts at R - loopOffset;
    // the others start at R + loopOffset.
    const std::uint64_t start = k.below ? R - k.loopOffset : R + k.loopOffset;
    // The child is pinned to processor 0, which exists on every machine.
    runner::KernelChild child(*info, mem, 0);
    ASSERT_TRUE(child.pinned()) << "the kernel child could not be started on its processor";
    runner::Tracer tracer(child.pid());
    ASSERT_TRUE(tracer.attached()) << "ptrace is not permitted here";
    // Up to 400 samples with 5000 µs between them, about two seconds. On success waitForRip leaves
    // the child stopped, which tracer.regs needs.
    std::uint64_t rip = 0;
    ASSERT_TRUE(runner::waitForRip(
        tracer, [&](std::uint64_t r) { return r >= start && r < start + k.imageLength; }, 400, 5000, rip))
        << "never reached its loop; fault " << tracer.fault();
    user_regs_struct regs;
    // regs succeeds only while the child is stopped, as waitForRip left it.
    ASSERT_TRUE(tracer.regs(regs));
    // The same prefix match as in withContract, so every contract that selected this kernel is
    // applied.
    for (const Contract& c : contracts()) {
        if (std::strncmp(k.name, c.prefix, std::strlen(c.prefix)) != 0) continue;
        for (const Reg& r : c.regs) {
            // The sum is done in 64-bit unsigned arithmetic, so negative offsets wrap to addresses
            // below R. With R = 0x100000000, rcx at -0x11000 - D becomes 0xa5a495a6.
            std::uint64_t want = static_cast<std::uint64_t>(r.value) + (r.fromR == kRelative ? R : 0);
            EXPECT_EQ(regValue(regs, r.name), want)
                << k.name << ": " << r.name << " (R = 0x" << std::hex << R << ")";
        }
    }
    // After the child is let go, it is expected to leave only by SIGKILL, which shows it was still
    // looping and did not exit or fault on its own.
    tracer.resume();
    const int st = child.finish();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
}

// KernelName makes each instance's suffix the kernel's name. This needs every name to be a valid
// test name and every name to be unique.
INSTANTIATE_TEST_SUITE_P(Contracted, KernelRegisters, ::testing::ValuesIn(withContract()),
                         figures::KernelName());

}  // namespace
