// The library facade: the one instance, initialisation with a working and a failing
// hardware access, and the 8.8 fixed-point decoding.
#include <gtest/gtest.h>

#include "capture.h"
#include "cpuutil.h"
#include "sim_system_fixture.h"
#include "stop_check_fake.h"
#include "zorlib.h"

namespace {

// Stands in for the host command runner. It always succeeds and answers with the command's first
// eight characters, so the answer shows which command produced it: a command starting with
// dmidecode gives "answer to dmidecod".
bool cannedCommand(const std::string& command, std::string* line) {
    *line = "answer to " + command.substr(0, 8);
    return true;
}

TEST(ZORLib, OneInstanceForTheProcess) {
    // The free GetZORLib and the static CZORLib::GetZORLib must hand back the same object on every
    // call.
    CZORLib* first = GetZORLib();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetZORLib(), first);
    EXPECT_EQ(CZORLib::GetZORLib(), first);
}

TEST(ZORLib, NothingBeforeInitialize) {
    CZORLib lib;
    EXPECT_EQ(lib.GetSystemStats(), nullptr);
    EXPECT_EQ(lib.osInfo, nullptr);
    // Three entries, the last a null pointer ending the argument list.
    ASSERT_EQ(lib.modprobeArgs.size(), 3u);
    EXPECT_STREQ(lib.modprobeArgs[0], "/sbin/modprobe");
    EXPECT_STREQ(lib.modprobeArgs[1], "msr");
    EXPECT_EQ(lib.modprobeArgs[2], nullptr);
}

TEST(ZORLib, InitializeBuildsTheModelAndCollectsTheFacts) {
    SimSystem sys(simSystemProfile("two_package"));
    CZORLib lib;
    lib.debug = true;
    // setSources must come before Initialize, which builds the model from the simulated server's
    // access and runs host facts through the canned runner.
    lib.setSources(sys.access(), cannedCommand);
    // Debug output goes to standard error; it is captured and thrown away, not checked.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(lib.Initialize(true, true));
    testing::internal::GetCapturedStderr();
    SystemStats* model = lib.GetSystemStats();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->packageCount(), 2u);
    // The second argument of Initialize selects the fixed-counter frequency method.
    EXPECT_EQ(model->cpuStats(1)->freqMethod, CPUUtil::FREQ_FIXED);
    EXPECT_EQ(lib.driverLoaded, model->isDriverLoaded());
    ASSERT_NE(lib.osInfo, nullptr);
    EXPECT_EQ(lib.osInfo->biosVendor(), "answer to dmidecod");
    // Built once: a second call keeps the model.
    EXPECT_TRUE(lib.Initialize(true, true));
    EXPECT_EQ(lib.GetSystemStats(), model);
}

// The run's stop reaches the host facts: asked for before Initialize, no command runs; the
// model is built all the same (the front end ends the start-up after it).
TEST(ZORLib, StopBeforeInitializeRunsNoHostCommand) {
    SimSystem sys(simSystemProfile("default"));
    CZORLib lib;
    int commands = 0;
    // Counts every host command the library tries to run, to prove that none does once the stop is
    // asked for.
    lib.setSources(sys.access(), [&commands](const std::string& command, std::string* line) {
        ++commands;
        return cannedCommand(command, line);
    });
    FakeStop stop;
    stop.request();
    lib.setStop(&stop);
    testing::internal::CaptureStderr();
    // Initialize still succeeds under a stop: only the host commands are skipped, so the BIOS
    // vendor stays empty.
    EXPECT_TRUE(lib.Initialize(true, false));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(commands, 0);
    ASSERT_NE(lib.osInfo, nullptr);
    EXPECT_EQ(lib.osInfo->biosVendor(), "");
    EXPECT_NE(lib.GetSystemStats(), nullptr);
}

TEST(ZORLib, FailingAccessIsReportedOnStandardError) {
    CZORLib lib;
    lib.setSources([] { return new FailingAccess("cannot reach the registers"); }, cannedCommand);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A failing access makes Initialize return false and print the access's reason on standard
    // error, with nothing on standard output. A model object still exists, but it has no packages
    // and the driver flag stays false.
    EXPECT_FALSE(lib.Initialize(true, false));
    EXPECT_EQ(capturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "System init failed: cannot reach the registers\n");
    ASSERT_NE(lib.GetSystemStats(), nullptr);
    EXPECT_EQ(lib.GetSystemStats()->cpuStats(0), nullptr);
    EXPECT_FALSE(lib.driverLoaded);
}

TEST(ZORLib, From88) {
    const struct {
        unsigned value;
        double degrees;
    } cases[] = {
        {0x0180, 1.5}, {0xFF80, -0.5},    {0x8000, -128.0},  {0x7FFF, 127.99609375},
        {0x0000, 0.0}, {0xABCD0180, 1.5}, {0xFFFF0000, 0.0}, {0x0001, 1.0 / 256},
    };
    // from_88 reads the low 16 bits as a signed 8.8 fixed-point value: 0x0180 is 1 + 128/256 =
    // 1.5, and 0xFF80 is -128/256 = -0.5. Higher bits are dropped, so 0xABCD0180 also gives 1.5.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(CZORLib::from_88(c.value), c.degrees) << std::hex << c.value;
}

}  // namespace
