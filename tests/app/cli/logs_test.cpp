#include <sys/stat.h>

#include <ctime>
#include <regex>

#include "parse_helper.h"
#include "temp_dir.h"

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
        if (m_had)
            m_old = old;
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
        TempDir tmp;
        const std::string dir = tmp / "a/b/c";  // several missing levels
        std::vector<std::string> args = {"-log", "-logname", "run1", "-logdir", dir};
        if (c.csv)
            args.push_back("-csv");
        ParseRun run = parseArgs(args);
        ASSERT_EQ(run.rc, 0) << run.out;
        std::string command = "\nCommand: zor -log -logname run1 -logdir " + dir + (c.csv ? " -csv" : "") + "\n\n";
        EXPECT_EQ(run.out, command);
        // The command line is the message log's first entry, readable while the run goes on.
        EXPECT_EQ(readFile(dir + "/run1_zormsg" + c.extension), command);
        EXPECT_TRUE(exists(dir + "/run1_zormon" + c.extension));
        EXPECT_FALSE(exists(dir + "/run1_zormsg" + (c.csv ? std::string(".txt") : std::string(".csv"))));
    }
}

TEST(Logs, NamedByStartTimeWithoutLogname) {
    FixedZone zone("ZRT-2");
    TempDir tmp;
    std::string before = localNow("%Y%m%d_%H%M%S");
    ParseRun run = parseArgs({"-log", "-q", "-logdir", tmp.path()});
    std::string after = localNow("%Y%m%d_%H%M%S");
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(run.out, "");
    std::string stamp = exists(tmp / (before + "_zormsg.txt")) ? before : after;
    EXPECT_TRUE(exists(tmp / (stamp + "_zormsg.txt"))) << stamp;
    EXPECT_TRUE(exists(tmp / (stamp + "_zormon.txt"))) << stamp;
    EXPECT_EQ(readFile(tmp / (stamp + "_zormsg.txt")), "\nCommand: zor -log -q -logdir " + tmp.path() + "\n\n");
}

TEST(Logs, ExistingLogIsTruncated) {
    TempDir tmp;
    writeFile(tmp / "r_zormsg.txt", std::string(5000, 'x'));
    writeFile(tmp / "r_zormon.txt", std::string(5000, 'y'));
    ParseRun run = parseArgs({"-log", "-q", "-logname", "r", "-logdir", tmp.path()});
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(readFile(tmp / "r_zormsg.txt"), "\nCommand: zor -log -q -logname r -logdir " + tmp.path() + "\n\n");
    EXPECT_EQ(readFile(tmp / "r_zormon.txt"), "");
}

TEST(Logs, SetUpFailures) {
    TempDir tmp;
    writeFile(tmp / "file", "x");
    ASSERT_EQ(::mkdir((tmp / "busy1").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "busy1/r_zormsg.txt").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "busy2").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tmp / "busy2/r_zormon.txt").c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string dir;
        std::string out;
    } cases[] = {
        {"regular_file_as_directory", tmp / "file", "Existing path is invalid: " + (tmp / "file") + "\n"},
        {"regular_file_as_parent", tmp / "file/sub", "Error creating directory: " + (tmp / "file/sub") + "\n"},
        {"message_log_unopenable", tmp / "busy1", "Error opening file for write: " + (tmp / "busy1/r_zormsg.txt") + "\n"},
        {"monitor_log_unopenable", tmp / "busy2", "Error opening file for write: " + (tmp / "busy2/r_zormon.txt") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseRun run = parseArgs({"-log", "-logname", "r", "-logdir", c.dir});
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.out, c.out);
    }
    // The monitor log is only tried after the message log opened.
    EXPECT_FALSE(exists(tmp / "busy1/r_zormon.txt"));
    EXPECT_TRUE(exists(tmp / "busy2/r_zormsg.txt"));
}

TEST(Logs, RefusedCommandLineTouchesNoLog) {
    TempDir tmp;
    writeFile(tmp / "r_zormsg.txt", "earlier run\n");
    const std::vector<std::string> lines[] = {
        {"-log", "-logname", "r", "-logdir", tmp.path(), "-foo"},
        {"-log", "-logdir", tmp / "new", "-foo"},
        {"-foo", "-log", "-logdir", tmp / "new"},
    };
    for (const auto& args : lines) {
        ParseRun run = parseArgs(args);
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.out, "Invalid option: -foo\n");
    }
    EXPECT_EQ(readFile(tmp / "r_zormsg.txt"), "earlier run\n");
    EXPECT_FALSE(exists(tmp / "r_zormon.txt"));
    EXPECT_FALSE(exists(tmp / "new"));
}

TEST(Logs, SystemInfoCreatesNoLog) {
    TempDir tmp;
    ParseRun run = parseArgs({"-log", "-s", "-logdir", tmp / "new"});
    EXPECT_EQ(run.rc, 0);
    EXPECT_FALSE(exists(tmp / "new"));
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
        TempDir tmp;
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
        EXPECT_EQ(readFile(tmp / (std::string("r_zormsg") + ext)), c.msgFile);
        EXPECT_EQ(readFile(tmp / (std::string("r_zormon") + ext)), c.monFile);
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
    EXPECT_TRUE(out == "[" + before + "] Timer expired.\n" || out == "[" + after + "] Timer expired.\n") << out;
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d ZRT\] Timer expired\.\n)")))
        << out;
}

}  // namespace
