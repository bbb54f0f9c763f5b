// Passes per second and FMAs per cycle of every power kernel on this machine.
// There is no hardware counter here: each pass is counted by a trampoline placed on
// the kernel's final back jump, and cycles are time-stamp-counter cycles. The figures
// are reported per family in level order; nothing is asserted about their order.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <chrono>
#include <string>
#include <thread>

#include "../tests/kernels/kernel_figures.h"
#include "../tests/kernels/kernel_runner.h"

namespace {

bool cpuCanRun(const figures::Kernel& k) {
    if (k.width == 512) return __builtin_cpu_supports("avx512f");
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// push rax; movabs rax, counter; inc qword [rax]; pop rax; then the original back jump.
std::vector<std::uint8_t> trampoline(std::uint64_t counter, const std::vector<std::uint8_t>& backJump) {
    std::vector<std::uint8_t> t = {0x50, 0x48, 0xb8};
    for (int i = 0; i < 8; ++i) t.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
    t.insert(t.end(), {0x48, 0xff, 0x00, 0x58});
    t.insert(t.end(), backJump.begin(), backJump.end());
    return t;
}

void runKernel(benchmark::State& state, const figures::Kernel* k) {
    const KernelInfo* info = findKernel(k->name);
    if (!info || !cpuCanRun(*k)) {
        state.SkipWithError("kernel cannot run here");
        return;
    }
    runner::KernelMemory mem;
    auto* counter = static_cast<volatile std::uint64_t*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (!mem.map() || counter == MAP_FAILED) {
        state.SkipWithError("cannot map the kernel segment");
        return;
    }
    mem.setWord(1);
    const std::uint64_t R = mem.round();
    const std::uint64_t start = k->below ? R - k->loopOffset : R + k->loopOffset;
    const std::uint64_t end = start + k->imageLength;
    const int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    {
        runner::KernelChild child(*info, mem, cpus > 1 ? 1 : 0);
        runner::Tracer tracer(child.pid());
        std::uint64_t rip = 0;
        std::vector<std::uint8_t> backJump;
        // Once the kernel loops, send the back jump that ends its pass (jmp r15 or jmp r12,
        // then a ret or nops) to a trampoline four bytes on: jmp +2 lands on it. Behind the
        // final back jump that is behind the image; behind an earlier one, in its nop run.
        const std::uint64_t back =
            start + (k->passEnd < 0 ? k->imageLength - 4 : static_cast<std::uint64_t>(k->passEnd));
        bool patched =
            tracer.attached() &&
            runner::waitForRip(
                tracer, [&](std::uint64_t r) { return r >= start && r < end; }, 400, 5000, rip) &&
            tracer.read(back, 3, backJump) &&
            tracer.write(back + 4, trampoline(reinterpret_cast<std::uint64_t>(counter), backJump)) &&
            tracer.write(back, {0xeb, 0x02});
        tracer.resume();
        if (!patched) {
            state.SkipWithError("cannot trace the kernel");
            munmap(const_cast<std::uint64_t*>(counter), 4096);
            return;
        }
        double passes = 0, seconds = 0, cycles = 0;
        for (auto _ : state) {
            std::uint64_t p0 = *counter, c0 = __rdtsc();
            auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::uint64_t p1 = *counter, c1 = __rdtsc();
            auto t1 = std::chrono::steady_clock::now();
            passes += static_cast<double>(p1 - p0);
            cycles += static_cast<double>(c1 - c0);
            seconds += std::chrono::duration<double>(t1 - t0).count();
        }
        state.counters["passes_per_s"] = passes / seconds;
        state.counters["fma_per_cycle"] = passes * k->passFmas / cycles;
        state.counters["insns_per_pass"] = k->passInstructions;
    }
    munmap(const_cast<std::uint64_t*>(counter), 4096);
}

}  // namespace

int main(int argc, char** argv) {
    // Name: family/level, so each family's level ladder reads top to bottom.
    for (const figures::Kernel& k : figures::kernels()) {
        std::string name = k.name;
        std::size_t cut = name.rfind('_');
        benchmark::RegisterBenchmark((name.substr(0, cut) + "/" + name.substr(cut + 1)).c_str(), runKernel,
                                     &k)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
