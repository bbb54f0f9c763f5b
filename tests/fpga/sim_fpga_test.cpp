/*
 * Tests the simulated FPGA platform, both through its setting text and under the full stack, where
 * FPGAUtil builds FpgaZORImpl layers over a SimFpgaPlatform driven by a clock the test moves. The
 * setting picks how many cards there are, whether the driver exists or is already loaded, and
 * which card refuses bitstreams. Fixture tests build cards from such a text, drive the utility,
 * and check its printed messages and return codes, along with the platform's record of programming
 * and telemetry. Further tests cover a forked process sharing load state, rejected nodes and
 * requests, and the single per-process instance.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FpgaZORImpl.h"
#include "fpgautil.h"
#include "gbs_file.h"
#include "sim/SimFpgaPlatform.h"
#include "sim/SimFpgaSetting.h"
#include "fixture_root.h"

using namespace FpgaZOR;

namespace {

// Expected parse outcome for one setting text. refusing is the index of the card that refuses a
// bitstream.
struct SettingCase {
    const char* text;
    bool valid;
    size_t cards;
    bool driverPresent;
    bool driverLoaded;
    int refusing;  // -1 none
};

TEST(SimFpgaSetting, WordsChooseCardsAndDriver) {
    // An empty text gives one card, driver present but not loaded. Counts up to 8 are accepted and
    // 9 is refused. In "refuse=2,3" the refusing card 2 exists among three cards, while
    // "refuse=3,2" names card 3 among only two and is rejected.
    const SettingCase cases[] = {
        {"", true, 1, true, false, -1},          {"0", true, 0, true, false, -1},
        {"2,loaded", true, 2, true, true, -1},   {"nodriver", true, 1, false, false, -1},
        {"refuse=2,3", true, 3, true, false, 2}, {"8", true, 8, true, false, -1},
        {"9", false, 0, false, false, -1},       {"refuse=3,2", false, 0, false, false, -1},
        {"cards", false, 0, false, false, -1},   {"-1", false, 0, false, false, -1},
    };
    for (const SettingCase& c : cases) {
        SimFpgaSetup setup;
        setup.cards.resize(5);  // left as it was when the text is refused
        ASSERT_EQ(c.valid, parseSimFpgaSetting(c.text, &setup)) << c.text;
        if (!c.valid) {
            EXPECT_EQ(5u, setup.cards.size()) << c.text;
            continue;
        }
        EXPECT_EQ(c.cards, setup.cards.size()) << c.text;
        EXPECT_EQ(c.driverPresent, setup.driverPresent) << c.text;
        EXPECT_EQ(c.driverLoaded, setup.driverLoaded) << c.text;
        for (size_t i = 0; i < setup.cards.size(); ++i) {
            EXPECT_EQ(static_cast<int>(i) == c.refusing, setup.cards[i].refusesBitstream) << c.text;
            // Each card's info[2] holds its own index.
            EXPECT_EQ(i, setup.cards[i].info[2]) << c.text;
        }
    }
}

// A parse failure is reported as a test failure, but the setup is returned either way.
SimFpgaSetup cardsFrom(const char* text) {
    SimFpgaSetup setup;
    EXPECT_TRUE(parseSimFpgaSetting(text, &setup));
    return setup;
}

// Simulated cards under the FPGA utility, on a clock the test moves.
class SimulatedCards : public ::testing::Test {
protected:
    // The simulated time the platform reads. Tests advance it in multiples of a card's time
    // constant to drive temperature.
    double now = 1000.0;
    std::ostringstream out;

    // The platform reads the clock through the lambda, so changing now moves its time. The
    // utility's factory makes a fresh FpgaZORImpl over the same platform on each call, so every
    // layer sees one shared card state.
    void build(const char* setting) {
        platform = std::make_shared<SimFpgaPlatform>(cardsFrom(setting), [this] { return now; });
        util = std::make_unique<FPGAUtil>(
            [this] { return std::shared_ptr<IFpgaZOR>(std::make_shared<FpgaZORImpl>(platform)); }, out);
    }
    // Clears the stream after reading it, so each check sees only the messages printed since the
    // last one.
    std::string output() {
        const std::string text = out.str();
        out.str("");
        return text;
    }
    // Always writes the same file name, so a later call replaces the earlier file.
    std::string matchingBitstream(const SimFpgaCard& card, const std::string& body = "BODY") {
        return dir.text("fpga.gbs", gbsImage(card.interfaceId[0], card.interfaceId[1], body));
    }

    FixtureRoot dir;
    std::shared_ptr<SimFpgaPlatform> platform;
    std::unique_ptr<FPGAUtil> util;
};

// The insert status 256 is returned raw. InitFPGA then prints both the load failure and the -74
// detection failure, and no devices are kept.
TEST_F(SimulatedCards, MissingDriverModule) {
    build("2,nodriver");
    EXPECT_EQ(256, util->LoadDriver());
    util->InitFPGA();
    EXPECT_EQ("\nUnable to load FPGA driver: error[256].\nFailed to detect FPGA devices [-74].\n", output());
    EXPECT_TRUE(util->devices.empty());
}

// A second load reports the driver already loaded and returns 0. A second unload fails with 256.
// After unloading, the listing returns 127 << 8 with no lines.
TEST_F(SimulatedCards, DriverLoadsOnceAndUnloads) {
    build("2");
    EXPECT_EQ(0, util->LoadDriver());
    EXPECT_EQ(0, util->LoadDriver());
    EXPECT_EQ("\nLoaded FPGA driver successfully.\n\nFPGA driver already loaded.\n", output());
    EXPECT_EQ(0, FpgaZORImpl(platform).UnloadDriver());
    EXPECT_FALSE(platform->driverLoaded());
    EXPECT_EQ(256, FpgaZORImpl(platform).UnloadDriver());
    std::vector<std::string> lines;
    EXPECT_EQ(127 << 8, platform->runCommand("ls /dev/fpga*", &lines));
    EXPECT_TRUE(lines.empty());
}

// A loaded driver with zero cards lists no nodes, giving -74.
TEST_F(SimulatedCards, LoadedDriverWithoutCardsFindsNone) {
    build("0");
    EXPECT_EQ(-74, util->LoadDriver());
}

// The words reported for card 1 are exactly those of defaultSimFpgaCard(1).
TEST_F(SimulatedCards, CardsReportTheirDeviceInfo) {
    build("2,loaded");
    util->InitFPGA();
    ASSERT_EQ(2u, util->devices.size());
    const SimFpgaCard card = defaultSimFpgaCard(1);
    EXPECT_EQ("/dev/fpga1", util->devices[1].devicePath);
    for (int w = 0; w < 5; ++w) EXPECT_EQ(card.info[w], util->devices[1].info[w]) << w;
}

// Card 1 refuses, so its program request fails with 5, printed raw. The other file differs from
// the good one only in the low bit of the second identifier, yet it gets -78 and card 0 is not
// programmed. programmedLength equal to the body size shows the 20-byte header is not sent.
TEST_F(SimulatedCards, CompatibilityFollowsTheCardsInterfaceRegisters) {
    build("2,loaded,refuse=1");
    util->InitFPGA();
    const SimFpgaCard card = defaultSimFpgaCard(0);
    const std::string body(3000, 'b');
    const std::string good = matchingBitstream(card, body);
    const std::string other =
        dir.text("other.gbs", gbsImage(card.interfaceId[0], card.interfaceId[1] ^ 1, body));
    util->LoadGBS(0, other);
    EXPECT_FALSE(platform->programmed(0));
    util->LoadGBS(0, good);
    util->LoadGBS(1, good);
    EXPECT_EQ(
        "FPGA_0: Loading GBS... ->FAILED [-78].\nFPGA_0: Loading GBS... ->SUCCESS.\n"
        "FPGA_1: Loading GBS... ->FAILED [5].\n",
        output());
    EXPECT_TRUE(platform->programmed(0));
    EXPECT_EQ(body.size(), platform->programmedLength(0));
    EXPECT_FALSE(platform->programmed(1));
}

// Power jumps to full at once, while temperature follows time. After one time constant it lies
// strictly between idle+15 and full-8, and after ten more it reaches full. Row 5 of the level
// table gives a power between idle and full. Stopping, then letting ten constants pass, returns
// both readings to idle.
TEST_F(SimulatedCards, TelemetryFollowsTheLoadElements) {
    build("1,loaded");
    util->InitFPGA();
    const SimFpgaCard card = defaultSimFpgaCard(0);
    unsigned temperature = 0;
    unsigned power = 0;
    // Load elements act only in a programmed card.
    util->StartGBS(0, 2000, 1500, 1000);
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_EQ(card.idlePower, power);
    EXPECT_EQ(card.idleTemp, temperature);

    util->LoadGBS(0, matchingBitstream(card));
    util->StartGBS(0, 2000, 1500, 1000);
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_EQ(card.fullPower, power);
    EXPECT_EQ(card.idleTemp, temperature);  // no time has passed
    now += card.timeConstant;
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_GT(temperature, card.idleTemp + 15);
    EXPECT_LT(temperature, card.fullTemp - 8);
    now += 10 * card.timeConstant;
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_EQ(card.fullTemp, temperature);

    const unsigned* half = FPGAUtil::m_fpgaPwrlvl[5];
    util->StartGBS(0, half[0], half[1], half[2]);
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_GT(power, card.idlePower);
    EXPECT_LT(power, card.fullPower);

    util->StopGBS(0);
    now += 10 * card.timeConstant;
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_EQ(card.idlePower, power);
    EXPECT_EQ(card.idleTemp, temperature);
    EXPECT_EQ(
        "FPGA_0: Running GBS... \nFPGA_0: Loading GBS... ->SUCCESS.\nFPGA_0: Running GBS... \n"
        "FPGA_0: Running GBS... \nFPGA_0: Stopping GBS... SUCCESS\n",
        output());
}

TEST_F(SimulatedCards, LoadSetInAForkedProcessIsSeenByTheSampler) {
    build("1,loaded");
    util->InitFPGA();
    util->LoadGBS(0, matchingBitstream(defaultSimFpgaCard(0)));
    // Flushing before the fork keeps buffered output from being written by both processes.
    std::cout.flush();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the child's test teardown and static destructors, and its exit code carries the
    // StartGBS result.
    if (child == 0) _exit(util->StartGBS(0, 2000, 1500, 1000) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unsigned temperature = 0;
    unsigned power = 0;
    // The parent sees full power set by the child, so the load state lives somewhere both
    // processes share.
    ASSERT_EQ(0, util->GetZORData(0, temperature, power));
    EXPECT_EQ(defaultSimFpgaCard(0).fullPower, power);
}

// Before the driver loads, opening fails with ENOENT. After loading, only nodes named by an
// existing card index open, so a missing index, a missing digit, a leading zero or another device
// are all refused. An unknown FME offset gives EINVAL, and an unknown request number gives ENOTTY.
TEST_F(SimulatedCards, NodesAndRequestsTheDriverDoesNotHave) {
    build("2");
    EXPECT_LT(platform->openDevice("/dev/fpga0"), 0);  // module not in yet
    EXPECT_EQ(ENOENT, errno);
    util->LoadDriver();
    for (const char* path : {"/dev/fpga2", "/dev/fpga", "/dev/fpga01", "/dev/mem"}) {
        EXPECT_LT(platform->openDevice(path), 0) << path;
    }
    const int fd = platform->openDevice("/dev/fpga1");
    ASSERT_GE(fd, 0);
    uint64_t payload[2] = {0x1234, 0};
    EXPECT_EQ(-1, platform->request(fd, 0xC0086604, payload));  // an FME register it lacks
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, platform->request(fd, 0x80086605, payload));
    EXPECT_EQ(ENOTTY, errno);
    platform->closeDevice(fd);
}

// createInstance returns a SimFpgaPlatform, and the same shared object on every call.
TEST(SimulatedCardsDoor, OneSetOfCardsPerProcess) {
    const std::shared_ptr<IFpgaPlatform> first = IFpgaPlatform::createInstance();
    EXPECT_NE(nullptr, dynamic_cast<SimFpgaPlatform*>(first.get()));
    EXPECT_EQ(first, IFpgaPlatform::createInstance());
}

}  // namespace
