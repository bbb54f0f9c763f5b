/*
 * Builds the catalogue's texts from fixed name tables indexed by test number minus one, and any
 * number outside a table gives an empty string. Both configuration lines are built by configLine.
 * They differ only in the name table and in cpuTestConfigLine keeping just the low 32 bits of the
 * thread mask.
 */
#include "test_catalogue.h"

#include "number_format.h"

const char* const kCpuNotSelectedLine = "[TESTCFG] This CPU is not selected. Test Skipped.";
const char* const kMemNotSelectedLine = "[TESTCFG] This MEM is not selected. Test Skipped.";

std::string cpuTestName(int test) {
    static const char* const names[] = {"TDP",          "NTDP", "Core KQ/SSE", "Core AVX2",
                                        "Core AVX-512", "Pmax", "Pmax.app",    "Turbo"};
    // Test 5 gives names[4], "Core AVX-512", while 0 or 9 give "".
    return test >= 1 && test <= 8 ? names[test - 1] : "";
}

std::string memTestName(int test) {
    static const char* const names[] = {"Read", "write", "Rd/Wr"};
    return test >= 1 && test <= 3 ? names[test - 1] : "";
}

std::string cpuPowerLevelText(int test, unsigned level, int avx) {
    static const char* const appLevels[] = {"KQ/SSE TDP", "AVX2 TDP", "AVX-512 TDP"};
    switch (test) {
    case CPU_TEST_TDP: return "TDP";
    case CPU_TEST_SSE:
    case CPU_TEST_AVX2:
    // These three tests show the numeric level itself: level 80 gives "80".
    case CPU_TEST_AVX512: return std::to_string(level);
    case CPU_TEST_PMAX: return "Max";
    // avx 2 gives "AVX2 TDP", and any avx outside 1 to 3 gives "".
    case CPU_TEST_PMAX_APP: return avx >= 1 && avx <= 3 ? appLevels[avx - 1] : "";
    case CPU_TEST_TURBO: return "NA";
    default: return "";
    }
}

namespace {
std::string configLine(int test, const std::string& name, const CpuTestConfig& cfg, uint64_t threadMask) {
    std::string line = "[TESTCFG] TestSel=" + std::to_string(test) + " (" + name + ")" + ", CoreMask=0x" +
                       numfmt::hexDigits(cfg.coreMask);
    // The ThreadMask field appears only with SMT on, and powerLevel is inserted exactly as given.
    if (cfg.smt) line += ", ThreadMask=0x" + numfmt::hexDigits(threadMask);
    line += ", PwrLevel=" + cfg.powerLevel + ", Turbo=" + (cfg.turbo ? "1" : "0");
    return line;
}
}  // namespace

std::string cpuTestConfigLine(const CpuTestConfig& cfg) {
    return configLine(cfg.test, cpuTestName(cfg.test), cfg, cfg.threadMask & 0xffffffffu);
}

std::string memTestConfigLine(const CpuTestConfig& cfg) {
    return configLine(cfg.test, memTestName(cfg.test), cfg, cfg.threadMask);
}
