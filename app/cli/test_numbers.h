#pragma once
// The processor and memory test numbers that -ct and -mt take. The settings record and the
// option parser need them as much as the test catalogue (app/generator), which sits above
// this folder and includes this header with its names and texts.
#include <cstdint>

enum CPU_TEST_SEL {
    CPU_TEST_TDP = 1,
    CPU_TEST_NTDP,
    CPU_TEST_SSE,
    CPU_TEST_AVX2,
    CPU_TEST_AVX512,
    CPU_TEST_PMAX,
    CPU_TEST_PMAX_APP,
    CPU_TEST_TURBO
};
enum MEM_TEST_SEL { MEM_TEST_READ = 1, MEM_TEST_WRITE, MEM_TEST_RDWR };

// The processor tests that run at a fixed power level: every one but the three that take
// the -cp level.
constexpr bool cpuTestAtFixedPower(uint32_t test) {
    return test == CPU_TEST_TDP || test == CPU_TEST_NTDP || test == CPU_TEST_PMAX ||
           test == CPU_TEST_PMAX_APP || test == CPU_TEST_TURBO;
}
