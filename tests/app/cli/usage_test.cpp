#include <sys/stat.h>

#include "parse_helper.h"
#include "temp_dir.h"

namespace {

TEST(Usage, HelpCopiesTheUsageFileOfTheWorkingDirectory) {
    TempDir dir;
    // Longer than one 1024-byte piece, and not ending in a line end.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + " of the help text\n";
    text += "last";
    writeFile(dir / "zor_usage.txt", text);
    WorkingDir cwd(dir.path());
    ParseRun run = parseArgs({"-h", "-ct", "3"});
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.out, text);
    EXPECT_EQ(run.cli->ct, 0u);  // nothing after -h in the order is applied
}

// The build puts the delivered help text beside the programs, where `make run` runs them.
TEST(Usage, HelpWorksInTheBuildDirectory) {
    const std::string text = readFile(std::string(ZOR_SOURCE_DIR) + "/zor_usage.txt");
    ASSERT_FALSE(text.empty());
    WorkingDir cwd(ZOR_BUILD_DIR);
    ParseRun run = parseArgs({"-h"});
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.out, text);
}

TEST(Usage, HelpWithoutUsageFileReportsTheFile) {
    TempDir dir;
    WorkingDir cwd(dir.path());
    testing::internal::CaptureStderr();
    ParseRun run = parseArgs({"-h"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(err, "zor_usage.txt: No such file or directory\n");
}

TEST(Usage, HelpReportsAReadError) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "zor_usage.txt").c_str(), 0755), 0);  // opens, but cannot be read
    WorkingDir cwd(dir.path());
    testing::internal::CaptureStderr();
    ParseRun run = parseArgs({"-h"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(err, "zor_usage.txt: Is a directory\n");
}

TEST(Usage, HelpComesBeforeVersionInTheOrder) {
    TempDir dir;
    writeFile(dir / "zor_usage.txt", "help\n");
    WorkingDir cwd(dir.path());
    ParseRun run = parseArgs({"-v", "-h"});
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.out, "help\n");
}

}  // namespace
