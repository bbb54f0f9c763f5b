#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>

#include "access_report.h"
#include "parse_helper.h"
#include "fixture_root.h"
#include "text_pattern.h"
#include "text_count.h"

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A fixed zone for the time tests, restored afterwards.
class FixedZone {
public:
    explicit FixedZone(const char* tz) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~FixedZone() {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

std::string localNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local;
    ::localtime_r(&now, &local);
    char text[80];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

TEST(Logs, NamedByLognameAndFormat) {
    const struct {
        bool csv;
        const char* extension;
    } cases[] = {{false, ".txt"}, {true, ".csv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        FixtureRoot tmp;
        const std::string dir = tmp.at("a/b/c");  // several missing levels
        std::vector<std::string> args = {"-log", "-logname", "run1", "-logdir", dir};
        if (c.csv) args.push_back("-csv");
        ParseRun run = parseArgs(args);
        ASSERT_EQ(run.rc, 0) << run.out;
        std::string command =
            "\nCommand: zor -log -logname run1 -logdir " + dir + (c.csv ? " -csv" : "") + "\n\n";
        EXPECT_EQ(run.out, command);
        // The command line is the message log's first entry, readable while the run goes on.
        EXPECT_EQ(readFile(dir + "/run1_zormsg" + c.extension), command);
        EXPECT_TRUE(exists(dir + "/run1_zormon" + c.extension));
        EXPECT_FALSE(exists(dir + "/run1_zormsg" + (c.csv ? std::string(".txt") : std::string(".csv"))));
    }
}

TEST(Logs, NamedByStartTimeWithoutLogname) {
    FixedZone zone("ZRT-2");
    FixtureRoot tmp;
    std::string before = localNow("%Y%m%d_%H%M%S");
    ParseRun run = parseArgs({"-log", "-q", "-logdir", tmp.path()});
    std::string after = localNow("%Y%m%d_%H%M%S");
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(run.out, "");
    std::string stamp = exists(tmp.at(before + "_zormsg.txt")) ? before : after;
    EXPECT_TRUE(exists(tmp.at(stamp + "_zormsg.txt"))) << stamp;
    EXPECT_TRUE(exists(tmp.at(stamp + "_zormon.txt"))) << stamp;
    EXPECT_EQ(readFile(tmp.at(stamp + "_zormsg.txt")),
              "\nCommand: zor -log -q -logdir " + tmp.path() + "\n\n");
}

TEST(Logs, ExistingLogIsTruncated) {
    FixtureRoot tmp;
    tmp.text("r_zormsg.txt", std::string(5000, 'x'));
    tmp.text("r_zormon.txt", std::string(5000, 'y'));
    ParseRun run = parseArgs({"-log", "-q", "-logname", "r", "-logdir", tmp.path()});
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(tmp.read("r_zormsg.txt"), "\nCommand: zor -log -q -logname r -logdir " + tmp.path() + "\n\n");
    EXPECT_EQ(tmp.read("r_zormon.txt"), "");
}

TEST(Logs, SetUpFailures) {
    FixtureRoot tmp;
    tmp.text("file", "x");
    ASSERT_EQ(::mkdir(tmp.at("busy1").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.at("busy1/r_zormsg.txt").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.at("busy2").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.at("busy2/r_zormon.txt").c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string dir;
        std::string out;
    } cases[] = {
        // clang-format off
        {"regular_file_as_directory", tmp.at("file"), "Existing path is invalid: " + tmp.at("file") + "\n"},
        {"regular_file_as_parent", tmp.at("file/sub"), "Error creating directory: " + tmp.at("file/sub") + "\n"},
        {"message_log_unopenable", tmp.at("busy1"), "Error opening file for write: " + tmp.at("busy1/r_zormsg.txt") + "\n"},
        {"monitor_log_unopenable", tmp.at("busy2"), "Error opening file for write: " + tmp.at("busy2/r_zormon.txt") + "\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseRun run = parseArgs({"-log", "-logname", "r", "-logdir", c.dir});
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.out, c.out);
    }
    // The monitor log is only tried after the message log opened.
    EXPECT_FALSE(exists(tmp.at("busy1/r_zormon.txt")));
    EXPECT_TRUE(exists(tmp.at("busy2/r_zormsg.txt")));
}

// The default names are predictable start times: a link planted at either path must
// not make the run (as root) truncate and write the file it points to.
TEST(Logs, PlantedLinkIsNeverFollowed) {
    for (const char* planted : {"r_zormsg.txt", "r_zormon.txt"}) {
        SCOPED_TRACE(planted);
        FixtureRoot tmp;
        writeFile(tmp / "victim", "precious\n");
        ASSERT_EQ(::symlink((tmp / "victim").c_str(), (tmp / planted).c_str()), 0);
        ParseRun run = parseArgs({"-log", "-logname", "r", "-logdir", tmp.path()});
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.out, "Error opening file for write: " + (tmp / planted) + "\n");
        EXPECT_EQ(readFile(tmp / "victim"), "precious\n");
    }
}

// A FIFO (or any other file that is not a regular one) planted at a log path is refused
// at once with the open-failure message: with no reader, opening it would wait for one
// while no stop signal can end the program. An earlier run's message log is left as it was
// when the monitor log is the one refused.
TEST(Logs, PathThatIsNoRegularFileIsRefusedAtOnce) {
    for (const char* planted : {"r_zormsg.txt", "r_zormon.txt"}) {
        for (bool reader : {false, true}) {
            SCOPED_TRACE(std::string(planted) + (reader ? " with a reader" : " without a reader"));
            FixtureRoot tmp;
            tmp.text("r_zormsg.txt", "earlier run\n");
            const std::string fifo = tmp / planted;
            ::unlink(fifo.c_str());
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            const int readerFd = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            auto parsed = std::async(std::launch::async, [&] {
                return parseArgs({"-log", "-logname", "r", "-logdir", tmp.path()});
            });
            if (parsed.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << "the log set-up waits on the FIFO";
                ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // a reader releases the open
            }
            ParseRun run = parsed.get();
            if (readerFd >= 0) ::close(readerFd);
            EXPECT_EQ(run.rc, -1);
            EXPECT_EQ(run.out, "Error opening file for write: " + fifo + "\n");
            if (fifo != tmp / "r_zormsg.txt") {
                EXPECT_EQ(tmp.read("r_zormsg.txt"), "earlier run\n");
            }
        }
    }
}

// Both logs are checked before either is emptied: a link planted at the monitor log's path
// leaves an earlier run's logs of the same name as they were.
TEST(Logs, RefusedMonitorLogLeavesTheMessageLog) {
    FixtureRoot tmp;
    tmp.text("r_zormsg.txt", "earlier run\n");
    writeFile(tmp / "victim", "precious\n");
    ASSERT_EQ(::symlink((tmp / "victim").c_str(), (tmp / "r_zormon.txt").c_str()), 0);
    ParseRun run = parseArgs({"-log", "-logname", "r", "-logdir", tmp.path()});
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.out, "Error opening file for write: " + (tmp / "r_zormon.txt") + "\n");
    EXPECT_EQ(tmp.read("r_zormsg.txt"), "earlier run\n");
    EXPECT_EQ(readFile(tmp / "victim"), "precious\n");
    EXPECT_FALSE(run.cli->msgLog.is_open());
}

// Descriptors of this process open on the file at path.
std::vector<int> descriptorsOn(const std::string& path) {
    std::vector<int> fds;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored))
        if (std::filesystem::read_symlink(entry.path(), ignored) == path)
            fds.push_back(std::stoi(entry.path().filename().string()));
    return fds;
}

// The logs are readable by the owner's group only and do not leak into the programs
// the run starts.
TEST(Logs, OpenedPrivateAndCloseOnExec) {
    FixtureRoot tmp;
    const mode_t oldMask = ::umask(022);
    ParseRun run = parseArgs({"-log", "-q", "-logname", "r", "-logdir", tmp.path()});
    ::umask(oldMask);
    ASSERT_EQ(run.rc, 0);
    for (const char* name : {"r_zormsg.txt", "r_zormon.txt"}) {
        SCOPED_TRACE(name);
        struct stat st;
        ASSERT_EQ(::stat((tmp / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        const std::vector<int> fds = descriptorsOn(tmp / name);
        ASSERT_EQ(fds.size(), 1u);
        EXPECT_TRUE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC);
    }
}

// Standard error into a pipe while alive: a file would be cut by the size limit below.
class StderrPipe {
public:
    StderrPipe() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        if (::pipe(m_pipe) == 0) ::dup2(m_pipe[1], 2);
    }
    ~StderrPipe() {
        restore();
        if (m_pipe[0] >= 0) ::close(m_pipe[0]);
    }
    std::string take() {
        restore();
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    void restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        ::close(m_pipe[1]);
        m_saved = -1;
    }
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
};

// A full file system, made real by a file-size limit on this process: `fill(n)` lets files
// grow to n bytes only, `free()` lifts the limit. The signal a refused write raises is
// ignored while the limit lives; both are put back afterwards.
class FullDisk {
public:
    FullDisk() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_oldAction);
        ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
    }
    ~FullDisk() {
        free();
        ::sigaction(SIGXFSZ, &m_oldAction, nullptr);
    }
    bool fill(rlim_t bytes) {
        rlimit full = m_oldLimit;
        full.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &full) == 0;
    }
    void free() { ::setrlimit(RLIMIT_FSIZE, &m_oldLimit); }

private:
    struct sigaction m_oldAction {};
    rlimit m_oldLimit{};
};

// Both logs of one quiet run, text or CSV, in a scratch folder; the test writes to them
// through a full disk and reads back what stayed and what standard error said.
class LogsOnAFullDisk : public ::testing::Test {
protected:
    void open(bool csv) {
        m_cli.quietMode = true;
        m_cli.logEnabled = true;
        m_cli.csvEnabled = csv;
        m_cli.logDir = m_tmp.path();
        m_cli.logName = "r";
        ASSERT_EQ(m_cli.createLogFiles(), 0);
        const std::string ext = csv ? ".csv" : ".txt";
        m_msgPath = m_tmp / ("r_zormsg" + ext);
        m_monPath = m_tmp / ("r_zormon" + ext);
    }
    // As in a run under way: the message log is past its opening, its start line.
    void openUnderWay(bool csv) {
        open(csv);
        m_cli.msgLog.endOpening();
    }
    // Each log warned exactly once, naming itself, and nothing else warned.
    void expectOneWarningEach(const std::string& err) const {
        EXPECT_EQ(occurrences(err, "Warning: cannot write the log " + m_msgPath + " ("), 1u) << err;
        EXPECT_EQ(occurrences(err, "Warning: cannot write the log " + m_monPath + " ("), 1u) << err;
        EXPECT_EQ(occurrences(err, "Warning"), 2u) << err;
    }

    FixtureRoot m_tmp;
    ZORCli m_cli;
    FullDisk m_disk;
    std::string m_msgPath;
    std::string m_monPath;
};

// Each log warns once on standard error, naming itself, and its later entries arrive once
// writes succeed again.
TEST_F(LogsOnAFullDisk, FailedWriteWarnsOnceAndLoggingResumes) {
    ASSERT_NO_FATAL_FAILURE(openUnderWay(false));
    StderrPipe stderrPipe;
    ASSERT_TRUE(m_disk.fill(8));
    m_cli.logZORMsg("message\n");  // 8 bytes: the file is now full
    m_cli.logZORMon("a,b,c,d\n");
    m_cli.logZORMsg("lost 1\n");
    m_cli.logZORMon("x,\n");
    m_cli.logZORMsg("lost 2\n");
    m_cli.logZORMon("y,\n");
    m_disk.free();
    m_cli.logZORMsg("back\n");
    m_cli.logZORMon("z,\n");
    const std::string err = stderrPipe.take();

    EXPECT_EQ(readFile(m_msgPath), "message\nback\n");
    EXPECT_EQ(readFile(m_monPath), "a b c d\nz \n");
    expectOneWarningEach(err);
}

// A full disk in the middle of a row: what was written of the row is taken back out, so
// the log holds whole lines only, and the rows after the disk frees up start on a line of
// their own. A piece without a line end goes with the row it starts.
TEST_F(LogsOnAFullDisk, RowCutByAFullDiskIsTakenBackOut) {
    ASSERT_NO_FATAL_FAILURE(openUnderWay(true));
    StderrPipe stderrPipe;
    m_cli.logZORMsg("first\n");
    m_cli.logZORMon("a,b,\n");
    m_cli.logZORMon("c,");
    ASSERT_TRUE(m_disk.fill(10));
    m_cli.logZORMsg("second line\n");  // bytes 6 to 17: cut at 10
    m_cli.logZORMon("d,e,f,\n");       // bytes 7 to 13: cut at 10
    m_cli.logZORMsg("lost\n");
    m_cli.logZORMon("g,h,i,\n");
    m_disk.free();
    m_cli.logZORMsg("third\n");
    m_cli.logZORMon("i,j,\n");
    const std::string err = stderrPipe.take();

    EXPECT_EQ(readFile(m_msgPath), "first\nthird\n");
    EXPECT_EQ(readFile(m_monPath), "a,b,\ni,j,\n");
    expectOneWarningEach(err);
}

struct OpeningCase {
    const char* name;
    bool csv;
    rlim_t room;             // bytes a log may hold while the disk is full
    bool headerEverySample;  // as screen mode draws it
    const char* monLog;
    friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
};

class OpeningOnAFullDisk : public LogsOnAFullDisk, public ::testing::WithParamInterface<OpeningCase> {};

// The disk is full from the start and frees up during the run: each log still begins with
// its opening, kept while it could not be written and put first into the first write that
// succeeds, while the lines written in between stay lost. The message log's opening runs
// to its start line; with room for a piece of it, the line that piece began is kept whole.
// The monitor log's opening is its header: a text log repeats it as drawn, but never twice
// at its top; a CSV log holds it once.
TEST_P(OpeningOnAFullDisk, OpeningComesFirstOnceWritesSucceed) {
    const OpeningCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(c.csv));
    StderrPipe stderrPipe;
    ASSERT_TRUE(m_disk.fill(c.room));
    m_cli.logZORMsg("\nCommand: zor");  // 13 bytes, no line end yet
    m_cli.logZORMsg("\n\n");
    m_cli.logZORMsgTime("ZOR started.");
    m_cli.logZORMsg("lost\n");
    bool first = true;
    auto sample = [&](const std::string& row) {
        if (first || c.headerEverySample) m_cli.logZORMonHeader(" Index,Device,  Temp,\n");
        first = false;
        m_cli.logZORMon(row);
    };
    sample("     1,  CPU0,    38,\n");
    sample("     2,  CPU0,    39,\n");
    m_disk.free();
    sample("     3,  CPU0,    40,\n");
    sample("     4,  CPU0,    41,\n");
    m_cli.logZORMsg("back\n");
    const std::string err = stderrPipe.take();

    const std::string messages = readFile(m_msgPath);
    EXPECT_TRUE(textpattern::matches(messages, R"(\nCommand: zor\n\n\[[^\]\n]+\] ZOR started\.\nback\n)"))
        << messages;
    EXPECT_EQ(readFile(m_monPath), c.monLog);
    expectOneWarningEach(err);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, OpeningOnAFullDisk, testing::Values(
    OpeningCase{"Csv", true, 0, false, " Index,Device,  Temp,\n     3,  CPU0,    40,\n     4,  CPU0,    41,\n"},
    OpeningCase{"Text", false, 0, false, " Index Device   Temp \n     3   CPU0     40 \n     4   CPU0     41 \n"},
    OpeningCase{"CsvScreenPartRoom", true, 14, true, " Index,Device,  Temp,\n     3,  CPU0,    40,\n     4,  CPU0,    41,\n"},
    OpeningCase{"TextScreenPartRoom", false, 14, true,
                " Index Device   Temp \n     3   CPU0     40 \n Index Device   Temp \n     4   CPU0     41 \n"}),
    [](const testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Logs, RefusedCommandLineTouchesNoLog) {
    FixtureRoot tmp;
    tmp.text("r_zormsg.txt", "earlier run\n");
    const std::vector<std::string> lines[] = {
        {"-log", "-logname", "r", "-logdir", tmp.path(), "-foo"},
        {"-log", "-logdir", tmp.at("new"), "-foo"},
        {"-foo", "-log", "-logdir", tmp.at("new")},
    };
    for (const auto& args : lines) {
        ParseRun run = parseArgs(args);
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.out, "Invalid option: -foo\n");
    }
    EXPECT_EQ(tmp.read("r_zormsg.txt"), "earlier run\n");
    EXPECT_FALSE(exists(tmp.at("r_zormon.txt")));
    EXPECT_FALSE(exists(tmp.at("new")));
}

TEST(Logs, SystemInfoCreatesNoLog) {
    FixtureRoot tmp;
    ParseRun run = parseArgs({"-log", "-s", "-logdir", tmp.at("new")});
    EXPECT_EQ(run.rc, 0);
    EXPECT_FALSE(exists(tmp.at("new")));
}

// Which destination each channel reaches, by -q, -log, -mon and -csv. The files are
// read while the object is alive: every message and every finished row is flushed.
TEST(Logs, Routing) {
    const struct {
        const char* name;
        bool quiet, log, mon, csv;
        std::string screen, msgFile, monFile;
    } cases[] = {
        {"nothing_set", false, false, false, false, "m1\n", "", ""},
        {"quiet_and_log", true, true, false, false, "", "m1\n", "a b \n"},
        {"quiet_and_mon", true, false, true, false, "a b \n", "", ""},
        {"text_log_and_mon", false, true, true, false, "m1\na b \n", "m1\n", "a b \n"},
        {"csv_log_and_mon", false, true, true, true, "m1\na b \n", "m1\n", "a,b,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot tmp;
        ZORCli z;
        z.quietMode = c.quiet;
        z.logEnabled = c.log;
        z.zormon = c.mon;
        z.csvEnabled = c.csv;
        z.logDir = tmp.path();
        z.logName = "r";
        if (c.log) {
            ASSERT_EQ(z.createLogDir(), 0);
            ASSERT_EQ(z.createLogFiles(), 0);
        }
        testing::internal::CaptureStdout();
        z.logZORMsg("m1\n");
        z.logZORMon("a,");
        z.logZORMon("b,\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.screen);
        const char* ext = c.csv ? ".csv" : ".txt";
        EXPECT_EQ(readFile(tmp.at(std::string("r_zormsg") + ext)), c.msgFile);
        EXPECT_EQ(readFile(tmp.at(std::string("r_zormon") + ext)), c.monFile);
    }
}

// The hardware access's failure lines reach the message log from its opening on, beside
// standard error and never on standard output, with or without -q; once the settings object
// is gone they reach standard error only.
TEST(Logs, HardwareAccessLinesReachTheMessageLog) {
    using accessreport::Direction;
    using accessreport::Step;
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        FixtureRoot tmp;
        const std::string msgLog = tmp.at("r_zormsg.txt");
        accessreport::Reporter report;
        std::string said;
        {
            ZORCli z;
            z.quietMode = quiet;
            z.logEnabled = true;
            z.logDir = tmp.path();
            z.logName = "r";
            testing::internal::CaptureStderr();
            report.msr(Direction::Read, Step::Transfer, 2, 0x19c, EIO, false);  // before the logs
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(z.createLogDir(), 0);
            ASSERT_EQ(z.createLogFiles(), 0);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            for (int i = 0; i < 3; ++i) report.msr(Direction::Read, Step::Transfer, 1, 0x19c, EIO, false);
            report.msrWorked(Direction::Read, 1, 0x19c);
            said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(said,
                      "rdmsr: read error (MSR 0x19c, processor 1): Input/output error\n"
                      "rdmsr: read error recovered (MSR 0x19c, processor 1)\n");
            EXPECT_EQ(readFile(msgLog), said);
        }
        testing::internal::CaptureStderr();
        report.msrWorked(Direction::Read, 2, 0x19c);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "rdmsr: read error recovered (MSR 0x19c, processor 2)\n");
        EXPECT_EQ(readFile(msgLog), said);
    }
}

TEST(Logs, TimePrefixInLocalTime) {
    FixedZone zone("ZRT-2");
    ZORCli z;
    std::string before = localNow("%x %X %Z");
    testing::internal::CaptureStdout();
    z.logZORMsgTime("Timer expired.");
    std::string out = testing::internal::GetCapturedStdout();
    std::string after = localNow("%x %X %Z");
    EXPECT_TRUE(out == "[" + before + "] Timer expired.\n" || out == "[" + after + "] Timer expired.\n")
        << out;
    EXPECT_TRUE(textpattern::matches(out, R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d ZRT\] Timer expired\.\n)"))
        << out;
}

}  // namespace
