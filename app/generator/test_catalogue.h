#pragma once
// The processor and memory test catalogue: display names, power-level texts and the
// one-shot configuration line of a processor test, over the numbers of test_numbers.h.
// Pure text; ZORGen's parse functions return these.
#include <cstdint>
#include <string>

#include "test_numbers.h"

std::string cpuTestName(int test);
std::string memTestName(int test);
// The power-level text of a test; Pmax.app's depends on the vector-width level avx.
std::string cpuPowerLevelText(int test, unsigned level, int avx);

struct CpuTestConfig {
    int test;
    uint64_t coreMask;
    uint64_t threadMask;
    bool smt;  // the package's own SMT state: the thread mask is shown only with SMT on
    std::string powerLevel;
    bool turbo;
};
// "[TESTCFG] TestSel=5 (Core AVX-512), CoreMask=0x..., ThreadMask=0x..., PwrLevel=100, Turbo=1"
// without a line end (the run message adds the prefix and the line end).
std::string cpuTestConfigLine(const CpuTestConfig& cfg);
// The memory test's line of the same shape, its name from the memory catalogue and the
// thread mask whole.
std::string memTestConfigLine(const CpuTestConfig& cfg);
extern const char* const kCpuNotSelectedLine;
extern const char* const kMemNotSelectedLine;
