// The logs of whole zor-sim runs against a hostile file system: a FIFO planted at a log
// path, a disk that fills up in the middle of a row and frees up again, and one that is
// full from the start.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "text_count.h"
#include "text_pattern.h"
#include "wait_until.h"

namespace {

#if !defined(ZOR_SIM_BIN)
TEST(LogFaults, ProgramIsBuilt) { FAIL() << "zor-sim is not built"; }
#else

off_t sizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A FIFO at either log path is refused at once: opening it would wait for a reader, and
// no stop signal could end the program there.
TEST(LogFaults, FifoAtALogPathIsRefusedAtOnce) {
    for (const char* planted : {"r_zormsg.txt", "r_zormon.txt"}) {
        SCOPED_TRACE(planted);
        FixtureRoot dir;
        ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0755), 0);
        const std::string fifo = dir / "logs/" + planted;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ProgramCall call =
            programCall(ZOR_SIM_BIN, {"-mon", "-t", "1", "-log", "-logdir", dir / "logs", "-logname", "r"},
                        {{"ZOR_SIM_STATE", dir / "state"}}, dir.path());
        call.timeLimitMs = int(kStateWait.count());
        ProgramRun run = runProgram(call);
        EXPECT_FALSE(run.timedOut) << "the start-up waits on the FIFO";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "Error opening file for write: " + fifo + "\n");
    }
}

// The file-size limit of a running process, as root may set it from outside.
void setFileSizeLimit(pid_t pid, rlim_t bytes) {
    struct rlimit limit {};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = bytes;
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
}

// Cells of a log line: comma-terminated in CSV, blank-separated in text.
size_t cellsOf(const std::string& line, bool csv) {
    if (csv) return static_cast<size_t>(std::count(line.begin(), line.end(), ','));
    std::istringstream words(line);
    size_t n = 0;
    for (std::string word; words >> word;) ++n;
    return n;
}

class LogFaultsFullDisk : public testing::TestWithParam<bool> {};

// The disk fills up just after a row has been written, so the next row is cut in its
// middle; once the program has said so, it frees up again, and the run is stopped when two
// more rows have landed. Every line of the log still has the header's cells: the cut row was
// taken back out, and the rows after it start on lines of their own.
// The limit stands in for the full disk: a write beyond it is cut short and the next one
// fails, as on a full file system (the limit's signal is ignored, as the run inherits).
TEST_P(LogFaultsFullDisk, EveryLineHasTheHeadersCells) {
    const bool csv = GetParam();
    FixtureRoot dir;
    const std::string monLog = dir / (csv ? "logs/r_zormon.csv" : "logs/r_zormon.txt");
    std::vector<std::string> args = {"-q", "-mon", "-wf", "-i", "200000", "-log", "-logname", "r"};
    args.insert(args.end(), {"-logdir", dir / "logs"});
    if (csv) args.push_back("-csv");
    ProgramCall call = programCall(ZOR_SIM_BIN, args, {{"ZOR_SIM_STATE", dir / "state"}}, dir.path());
    // The console is a pipe the program fills in blocks, so the log itself tells when a
    // row has landed: the file grows by a whole row at a time.
    auto grownPast = [&](off_t from) {
        waitUntil([&] { return sizeOf(monLog) > from; });
        return sizeOf(monLog);
    };
    // Right after a row, the next row starts at the file's end, and ten bytes into it the
    // disk is full.
    off_t cutAt = -1;
    call.actions.push_back({"", 0, [&](pid_t pid) {
                                cutAt = grownPast(grownPast(0)) + 10;
                                setFileSizeLimit(pid, static_cast<rlim_t>(cutAt));
                            }});
    call.actions.push_back(
        {"Warning: cannot write the log", 0, [](pid_t pid) { setFileSizeLimit(pid, RLIM_INFINITY); }});
    call.actions.push_back({"", 0, [&](pid_t pid) {
                                grownPast(grownPast(cutAt));
                                ::kill(pid, SIGINT);
                            }});
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    ProgramRun run = runProgram(call);
    ::sigaction(SIGXFSZ, &old, nullptr);

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_GT(cutAt, 10);
    EXPECT_NE(run.err.find("Warning: cannot write the log " + monLog + " ("), std::string::npos) << run.err;
    const std::string text = readFile(monLog);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the log ends in a partial line";
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u) << text << run.out << run.err;
    EXPECT_GT(static_cast<off_t>(text.size()), cutAt) << "no row after the disk freed up";
    const size_t headerCells = cellsOf(lines[0], csv);
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(cellsOf(lines[i], csv), headerCells) << "line " << i << ": " << lines[i];
        if (!csv) {
            EXPECT_EQ(lines[i].size(), lines[0].size()) << "line " << i << ": " << lines[i];
        }
    }
    const std::string messages = readFile(dir / (csv ? "logs/r_zormsg.csv" : "logs/r_zormsg.txt"));
    EXPECT_TRUE(messages.empty() || messages.back() == '\n') << "the message log ends in a partial line";
}

INSTANTIATE_TEST_SUITE_P(Formats, LogFaultsFullDisk, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Csv" : "Text");
                         });

class LogFaultsDiskFullAtStart : public testing::TestWithParam<bool> {};

// The disk is full when the run starts, and frees up once the monitor log has said it cannot
// be written; the run is stopped when rows have landed. Each log still begins with its
// opening: the monitor log with its column header, never a row, and the message log with
// the command line, the banner and the start line, before anything of the run.
// A file-size limit of 0 stands in for the full disk from the start: the shell that starts
// the program sets it (and ignores its signal), so no write of the program comes before it.
// The simulated server's state file is laid out beforehand, as it cannot grow on it.
TEST_P(LogFaultsDiskFullAtStart, EachLogBeginsWithItsOpening) {
    const bool csv = GetParam();
    FixtureRoot dir;
    const std::string ext = csv ? ".csv" : ".txt";
    const std::string monLog = dir / ("logs/x_zormon" + ext);
    const Env env = {{"ZOR_SIM_STATE", dir / "state"}, kQuickClock};
    ASSERT_EQ(runProgram(programCall(ZOR_SIM_BIN, {"-s"}, env, dir.path())).status, 0);
    std::vector<std::string> args = {"-mon", "-i", "200000", "-log"};
    if (csv) args.push_back("-csv");
    args.insert(args.end(), {"-logdir", dir / "logs", "-logname", "x", "-q"});
    std::vector<std::string> shellArgs = {"-c", "trap '' XFSZ; ulimit -S -f 0; exec \"$0\" \"$@\"",
                                          ZOR_SIM_BIN};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    ProgramCall call = programCall("/bin/sh", shellArgs, env, dir.path());
    call.actions.push_back({"Warning: cannot write the log " + monLog, 0,
                            [](pid_t pid) { setFileSizeLimit(pid, RLIM_INFINITY); }});
    call.actions.push_back({"", 0, [&](pid_t pid) {
                                waitUntil([&] { return occurrences(readFile(monLog), "\n") >= 3; });
                                ::kill(pid, SIGINT);
                            }});
    ProgramRun run = runProgram(call);

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string text = readFile(monLog);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << text << run.err;
    EXPECT_TRUE(textpattern::matches(lines[0], csv ? R"( *Index, *Device,.*)" : R"( *Index +Device .*)"))
        << "the log starts with a row: " << lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find("Index"), std::string::npos) << "line " << i << ": " << lines[i];
        EXPECT_EQ(cellsOf(lines[i], csv), cellsOf(lines[0], csv)) << "line " << i << ": " << lines[i];
    }
    std::string command = "\nCommand: " + std::string(ZOR_SIM_BIN);
    for (const std::string& arg : args) command += " " + arg;
    const std::string messages = readFile(dir / ("logs/x_zormsg" + ext));
    ASSERT_EQ(messages.substr(0, command.size()), command) << messages;
    EXPECT_TRUE(textpattern::matches(messages.substr(command.size()),
                                     R"(\n\nVarno\(R\) Zorvane [^\n]+\nRelease Date: [^\n]+\n\n)"
                                     R"(\[[^\]\n]+\] ZOR started\.\n[\s\S]*\] ZOR stopped\.\n\n)"))
        << messages;
}

INSTANTIATE_TEST_SUITE_P(Formats, LogFaultsDiskFullAtStart, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Csv" : "Text");
                         });

#endif

}  // namespace
