// Every kernel runs for real: in a forked child pinned to one processor, with its
// segment at a power-of-two round address, watched through ptrace, ended by signal 9.
#include <gtest/gtest.h>

#include <cstring>

#include "elf_object.h"
#include "kernel_figures.h"
#include "kernel_runner.h"
#include "machine_cpus.h"

namespace {

// A 512-bit kernel needs avx512f; the others need both avx2 and fma.
bool cpuCanRun(const figures::Kernel& k) {
    if (k.width == 512) return __builtin_cpu_supports("avx512f");
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// The bytes the object file holds: the loop image and 0x10000 bytes from each data segment's
// label.
struct Expected {
    std::vector<std::uint8_t> image, copy0, copy1;
};

::testing::AssertionResult expectedBytes(const figures::Kernel& k, Expected& e) {
    // The loop image is read from the mainloop_T label of the kernel's slot. A name without "_t1_"
    // counts as slot 0.
    ElfObject obj;
    if (!obj.load(kernelObjectPath(k.name)))
        return ::testing::AssertionFailure() << "no object for " << k.name;
    std::string slot = std::strstr(k.name, "_t1_") ? "1" : "0";
    const ElfSymbol* start = obj.symbol("mainloop_T" + slot);
    const ElfSymbol* seg0 = obj.symbol("_data_SEGBEGIN");
    // Segment 1's label differs between sources, so it is taken from dataOf.
    const ElfSymbol* seg1 = obj.symbol(figures::dataOf(k).segment1Label);
    if (!start || !seg0 || !seg1) return ::testing::AssertionFailure() << "labels missing in " << k.name;
    e.image = obj.bytesAt(*start, 0, k.imageLength);
    e.copy0 = obj.bytesAt(*seg0, 0, 0x10000);
    e.copy1 = obj.bytesAt(*seg1, 0, 0x10000);
    // An empty vector is taken to mean the section held fewer bytes than were asked for.
    if (e.image.empty() || e.copy0.empty() || e.copy1.empty())
        return ::testing::AssertionFailure() << "short sections in " << k.name;
    return ::testing::AssertionSuccess();
}

// Compares a copy, skipping the windows the loop stores to.
void expectCopy(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                std::int64_t fromR, const std::vector<figures::Window>& writes, const char* what) {
    // The sizes must be equal for the index loop below; the caller trims segment 1 to size so that
    // this holds.
    ASSERT_EQ(got.size(), want.size());
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Each byte's offset from R is computed so that the windows, which are also given from R,
        // apply directly. At fromR 0x10000, byte i = 0x40 sits at 0x10040.
        std::int64_t at = fromR + static_cast<std::int64_t>(i);
        bool written = false;
        for (const figures::Window& w : writes)
            written = written || (at >= w.fromR && at < w.fromR + w.length);
        // Counts every differing byte but records only the index of the first.
        if (!written && got[i] != want[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << what << ": first difference at byte " << first;
}

class KernelRun : public ::testing::TestWithParam<figures::Kernel> {};

TEST_P(KernelRun, RelocatesWaitsLoopsAndEndsBySignal9) {
    const figures::Kernel& k = GetParam();
    ASSERT_TRUE(cpuCanRun(k)) << "this processor lacks the kernel's instructions";
    const KernelInfo* info = findKernel(k.name);
    ASSERT_NE(info, nullptr);
    Expected want;
    ASSERT_TRUE(expectedBytes(k, want));

    runner::KernelMemory mem;
    ASSERT_TRUE(mem.map()) << "no power-of-two round address could be mapped";
    // With the start word at 0, a kernel with a barrier must wait until the test sets the word to
    // 1.
    mem.setWord(0);
    const std::uint64_t R = mem.round();
    const std::uint64_t start = k.below ? R - k.loopOffset : R + k.loopOffset;
    auto inImage = [&](std::uint64_t rip) { return rip >= start && rip < start + k.imageLength; };
    auto outside = [&](std::uint64_t rip) { return !inImage(rip); };

    const int cpus = static_cast<int>(machineCpus());
    // The child uses processor 1 when the machine has more than one, and processor 0 otherwise.
    runner::KernelChild child(*info, mem, cpus > 1 ? 1 : 0);
    ASSERT_TRUE(child.pinned()) << "the kernel child could not be started on its processor";
    runner::Tracer tracer(child.pid());
    ASSERT_TRUE(tracer.attached()) << "ptrace is not permitted here";

    std::uint64_t rip = 0;
    if (k.barrier) {
        // With the word at 0 the kernel stays in its barrier, never in its loop.
        usleep(20000);
        for (int i = 0; i < 20; ++i) {
            // This is one sample with no sleep. If the child is found inside the image, waitForRip
            // returns false and the assertion stops the test.
            ASSERT_TRUE(runner::waitForRip(tracer, outside, 1, 0, rip)) << "fault " << tracer.fault();
            EXPECT_FALSE(inImage(rip)) << "entered its loop with the start word at 0";
            tracer.resume();
            usleep(2000);
        }
        mem.setWord(1);
    }
    ASSERT_TRUE(runner::waitForRip(tracer, inImage, 400, 5000, rip))
        << "never reached its loop; last rip " << std::hex << rip << ", fault " << std::dec << tracer.fault();

    runner::Pass pass = runner::tracePass(tracer, start, want.image);
    ASSERT_TRUE(pass.ok) << "no whole pass traced; fault " << tracer.fault();
    EXPECT_TRUE(pass.stayedInImage);
    EXPECT_FALSE(pass.ranLastByte) << "ran the ret that ends the image";
    // The steps that are not nops must equal the figure's instructions plus its jumps: one for the
    // back jump alone, two when a cut jump comes before it.
    EXPECT_EQ(pass.instructions - pass.nops, k.passInstructions + k.passJumps);
    EXPECT_EQ(pass.nops, k.passNops);
    EXPECT_EQ(pass.fmas, k.passFmas);
    // A passEnd of -1 means the pass ends with the final back jump, which the figures place at
    // imageLength - 4.
    const std::uint64_t passEnd = k.passEnd < 0 ? k.imageLength - 4 : static_cast<std::uint64_t>(k.passEnd);
    EXPECT_EQ(pass.backJump, start + passEnd) << "the pass does not end with its back jump";

    std::vector<std::uint8_t> got;
    ASSERT_TRUE(tracer.read(start, k.imageLength, got));
    EXPECT_TRUE(got == want.image) << "relocated image differs";
    const figures::DataFigure d = figures::dataOf(k);
    // Segment 0's copy is at R + 0x10000 and segment 1's at R - 0x20000. Bytes inside the write
    // windows are skipped.
    ASSERT_TRUE(tracer.read(R + 0x10000, 0x10000, got));
    expectCopy(got, want.copy0, 0x10000, d.writes, "segment 0 copy");
    ASSERT_TRUE(tracer.read(R - 0x20000, 0x10000, got));
    // The copy of segment 1 ends with bytes behind the segment: only the segment is checked.
    got.resize(d.segment1Size);
    // The expected copy is trimmed too, so both vectors have segment1Size bytes.
    want.copy1.resize(d.segment1Size);
    expectCopy(got, want.copy1, -0x20000, d.writes, "segment 1 copy");

    // Still running: it left only when killed, and by signal 9.
    EXPECT_EQ(tracer.fault(), 0);
    tracer.resume();
    usleep(10000);
    int st = 0;
    // WNOHANG returns 0 while the child still exists, so a nonzero pid here means the kernel ended
    // by itself.
    EXPECT_EQ(waitpid(child.pid(), &st, WNOHANG | __WALL), 0) << "the kernel ended on its own";
    st = child.finish();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "wait status " << st;
}

INSTANTIATE_TEST_SUITE_P(All, KernelRun, ::testing::ValuesIn(figures::kernels()), figures::KernelName());

}  // namespace
