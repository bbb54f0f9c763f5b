// Monitor logs of whole zor-sim runs: in the text and the CSV log every row lines up with
// the header, cell for cell, at the deepest detail level with every filter group on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN)
// Takes the real test's place when the build lacks the program, so the suite fails with that
// reason instead of passing with nothing run.
TEST(MonitorLogs, ProgramIsBuilt) { FAIL() << "zor-sim is not built"; }
#else

// Blank lines are dropped, so a trailing empty line never counts as a row; a file that cannot be
// opened gives an empty list, which the row check below reports.
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Counts every occurrence of the separator: "a,b," gives 2.
size_t separatorsIn(const std::string& line, char separator) {
    size_t n = 0;
    for (char c : line) n += c == separator;
    return n;
}

struct LogCase {
    const char* name;
    bool csv;
};

class MonitorLogs : public testing::TestWithParam<LogCase> {};

TEST_P(MonitorLogs, EveryRowLinesUpWithTheHeader) {
    const LogCase& c = GetParam();
    FixtureRoot dir;
    std::vector<std::string> args = {
        "-ct", "5",       "-cp",   "100",  "-cpucore", "0x1",        "-cputhr",  "0x1", "-mon", "-l",
        "2",   "-filter", "0x1ff", "-log", "-logdir",  dir / "logs", "-logname", "run", "-t",   "2"};
    if (c.csv) args.push_back("-csv");
    ProgramRun run = runProgram(
        programCall(ZOR_SIM_BIN, args, {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock}, dir.path()));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines =
        linesOf(dir / (c.csv ? "logs/run_zormon.csv" : "logs/run_zormon.txt"));
    // The header and at least one row.
    ASSERT_GE(lines.size(), 2u) << "no rows in the monitor log";
    const std::string& header = lines[0];
    for (const char* column :
         {"Index", "Device", "Cor", "Thr", "CFreq", "Util", "Read", "Temp", "Power", "TMargin"})
        EXPECT_NE(header.find(column), std::string::npos) << column << " missing from " << header;
    bool package = false, core = false, thread = false, memory = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& row = lines[i];
        // CSV rows must have as many commas as the header; text rows, padded into columns, must be
        // exactly as wide as it.
        if (c.csv)
            EXPECT_EQ(separatorsIn(row, ','), separatorsIn(header, ',')) << "row " << i << ": " << row;
        else
            EXPECT_EQ(row.size(), header.size()) << "row " << i << ": " << row;
        // In the text layout a "-" in the Cor or Thr column marks a package or core row: "CPU0   0
        // -" is core 0 with no thread.
        const bool cpu = row.find("CPU0") != std::string::npos;
        package |= cpu && row.find("CPU0   -   -") != std::string::npos;
        core |= cpu && row.find("CPU0   0   -") != std::string::npos;
        thread |= cpu && row.find("CPU0   0   0") != std::string::npos;
        memory |= row.find("MEM0") != std::string::npos;
    }
    // These markers rely on the text layout's spacing, so they are checked only there.
    if (!c.csv) {
        EXPECT_TRUE(package) << "no package row";
        EXPECT_TRUE(core) << "no core row";
        EXPECT_TRUE(thread) << "no thread row";
    }
    EXPECT_TRUE(memory) << "no memory row";
}

// The name becomes the test's suffix, as in Formats/MonitorLogs.EveryRowLinesUpWithTheHeader/Csv.
INSTANTIATE_TEST_SUITE_P(Formats, MonitorLogs, testing::Values(LogCase{"Text", false}, LogCase{"Csv", true}),
                         [](const testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.name);
                         });

#endif

}  // namespace
