#include <sys/stat.h>

#include "fixture_root.h"
#include "parse_helper.h"
#include "working_dir.h"

namespace {

// Help copies zor_usage.txt of the working directory to standard output, or reports why it
// cannot; it ends the parse (rc -1) and nothing after -h in the order is applied.
TEST(Usage, HelpCopiesTheUsageFileOfTheWorkingDirectory) {
    // Longer than one 1024-byte piece, and not ending in a line end.
    std::string longText;
    for (int i = 0; i < 100; ++i) longText += "line " + std::to_string(i) + " of the help text\n";
    longText += "last";
    enum class File { Text, None, Directory };
    const struct {
        const char* name;
        File file;
        std::string text;
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {"long_file", File::Text, longText, {"-h", "-ct", "3"}, longText, ""},
        {"help_before_version", File::Text, "help\n", {"-v", "-h"}, "help\n", ""},
        {"no_file", File::None, "", {"-h"}, "", "zor_usage.txt: No such file or directory\n"},
        {"unreadable_file", File::Directory, "", {"-h"}, "", "zor_usage.txt: Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        if (c.file == File::Text) dir.text("zor_usage.txt", c.text);
        if (c.file == File::Directory) {  // opens, but cannot be read
            ASSERT_EQ(::mkdir(dir.at("zor_usage.txt").c_str(), 0755), 0);
        }
        WorkingDir cwd(dir.path());
        testing::internal::CaptureStderr();
        ParseRun run = parseArgs(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.cli->ct, 0u);
    }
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

}  // namespace
