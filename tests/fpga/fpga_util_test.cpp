/*
 * Unit tests of FPGAUtil driven through FakeLayer, a scripted IFpgaZOR that the utility obtains
 * from the factory lambda given at construction, with its messages written into an ostringstream.
 * The fake records each listing, read, program and apply request as a string, so tests check both
 * the printed messages and the exact order of requests to the device layer. Most tests begin with
 * startWithTwoCards, which runs InitFPGA once and clears its traces. Later operations then list
 * the devices again only to confirm presence, while addressing the cards stored at start-up.
 */
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fpgautil.h"

using namespace FpgaZOR;

namespace {

// A device layer answering with set results and recording the calls it gets.
struct FakeLayer : IFpgaZOR {
    int loadResult = 0;
    int unloadResult = 0;
    int listResult = 0;
    // Two paths by default, so InitFPGA finds two cards unless a test replaces this.
    std::vector<std::string> listed = {"/dev/fpga0", "/dev/fpga1"};
    int readResult = 0;
    // When false, ReadZORData leaves *data untouched, as a layer that returns no record would.
    bool giveRecord = true;
    FPGA_ZORDATA reading;
    int programResult = 0;
    int applyResult = 0;
    std::vector<std::string> calls;

    int LoadDriver() override { return loadResult; }
    int UnloadDriver() override { return unloadResult; }
    int GetFPGADevices(FPGA_DEVINFO** devices, int* count) override {
        calls.push_back("list");
        // Only an empty list with a failing result returns early without touching the
        // out-parameters; a non-empty list is handed out even alongside a failing result.
        if (listed.empty() && listResult != 0) return listResult;
        *count = static_cast<int>(listed.size());
        *devices = new FPGA_DEVINFO[listed.size()];
        for (size_t i = 0; i < listed.size(); ++i) {
            (*devices)[i].devicePath = listed[i];
            (*devices)[i].info[3] = 0x100 + static_cast<unsigned>(i);
        }
        return listResult;
    }
    int ReadZORData(const FPGA_DEVINFO& device, FPGA_ZORDATA** data) override {
        calls.push_back("read " + device.devicePath);
        // A heap copy of reading is given whenever giveRecord is set, even when readResult reports
        // failure.
        if (giveRecord) *data = new FPGA_ZORDATA(reading);
        return readResult;
    }
    int ProgramAFU(const FPGA_DEVINFO& device, const std::string& file) override {
        calls.push_back("program " + device.devicePath + " " + file);
        return programResult;
    }
    int ApplyLoadElements(const FPGA_DEVINFO& device, unsigned a, unsigned b, unsigned c) override {
        calls.push_back("apply " + device.devicePath + " " + std::to_string(a) + " " + std::to_string(b) +
                        " " + std::to_string(c));
        return applyResult;
    }
    // Not recorded and always succeeds, so it never shows up in calls.
    int GetFmeCSR(const FPGA_DEVINFO&, uint64_t, uint64_t*) override { return 0; }
};

class FpgaUtility : public ::testing::Test {
protected:
    // The factory returns a shared_ptr to this same object, so a test changing a field here
    // changes what the utility's next call gets.
    std::shared_ptr<FakeLayer> layer = std::make_shared<FakeLayer>();
    std::ostringstream out;
    // Declared after layer and out, so both are already built when the utility's constructor takes
    // the factory and stream.
    FPGAUtil util{[this] { return std::shared_ptr<IFpgaZOR>(layer); }, out};

    // Cards found at start-up; the calls and output of that are forgotten.
    void startWithTwoCards() {
        util.InitFPGA();
        ASSERT_EQ(2u, util.devices.size());
        layer->calls.clear();
        // Resetting the stream text drops the start-up output so each test sees only its own
        // messages.
        out.str("");
    }
    std::string output() {
        const std::string text = out.str();
        out.str("");
        return text;
    }
};

// A layer result of -75 is reported as "already loaded" and LoadDriver returns 0; any other
// nonzero result is printed and returned as is.
TEST_F(FpgaUtility, LoadDriverMessages) {
    struct Case {
        int layerResult;
        int expected;
        const char* message;
    } cases[] = {
        {0, 0, "\nLoaded FPGA driver successfully.\n"},
        {-75, 0, "\nFPGA driver already loaded.\n"},
        {256, 256, "\nUnable to load FPGA driver: error[256].\n"},
        {-74, -74, "\nUnable to load FPGA driver: error[-74].\n"},
    };
    for (const Case& c : cases) {
        layer->loadResult = c.layerResult;
        EXPECT_EQ(c.expected, util.LoadDriver());
        EXPECT_EQ(c.message, output());
    }
    layer->unloadResult = 256;
    // The unload success line is printed even though the layer returns 256.
    util.UnloadDriver();
    EXPECT_EQ("Unloaded FPGA driver successfully.\n", output());
}

// A successful start-up prints nothing and keeps the cards in listing order together with their
// info fields.
TEST_F(FpgaUtility, InitKeepsCardsInListingOrder) {
    util.InitFPGA();
    EXPECT_EQ("", output());
    ASSERT_EQ(2u, util.devices.size());
    EXPECT_EQ("/dev/fpga1", util.devices[1].devicePath);
    EXPECT_EQ(0x101u, util.devices[1].info[3]);
}

// The same utility runs every case, so each failure must leave devices empty; a zero result with
// an empty list counts as no device.
TEST_F(FpgaUtility, InitFailuresLeaveNoCards) {
    struct Case {
        int result;
        std::vector<std::string> listed;
        const char* message;
    } cases[] = {
        {-74, {}, "Failed to detect FPGA devices [-74].\n"},
        {5, {"/dev/fpga0"}, "Failed to detect FPGA devices [5].\n"},  // array given, still freed
        {0, {}, "No FPGA device found.\n"},
    };
    for (const Case& c : cases) {
        layer->listResult = c.result;
        layer->listed = c.listed;
        util.InitFPGA();
        EXPECT_EQ(c.message, output());
        EXPECT_TRUE(util.devices.empty());
    }
}

// With two cards, 2 and -1 are both out of range: each of the four operations prints one "Invalid"
// line and returns -1, GetZORData zeroes both outputs, and the layer gets no request.
TEST_F(FpgaUtility, InvalidIndicesTouchNoCard) {
    startWithTwoCards();
    for (int card : {2, -1}) {
        const std::string message = "Invalid FPGA device " + std::to_string(card) + ".\n";
        unsigned temperature = 9;
        unsigned power = 9;
        EXPECT_EQ(-1, util.GetZORData(card, temperature, power));
        EXPECT_EQ(0u, temperature);
        EXPECT_EQ(0u, power);
        EXPECT_EQ(-1, util.StartGBS(card, 1, 2, 3));
        EXPECT_EQ(-1, util.StopGBS(card));
        EXPECT_EQ(-1, util.LoadGBS(card, "./fpga.gbs"));
        EXPECT_EQ(message + message + message + message, output());
    }
    EXPECT_TRUE(layer->calls.empty());
}

// Readings are cut to their low 32 bits: 0x100000030 gives 0x30 and 0xFFFFFFFF00000023 gives 0x23.
TEST_F(FpgaUtility, TelemetryKeepsLow32Bits) {
    startWithTwoCards();
    layer->reading.temperature = 0x100000030ull;
    layer->reading.power = 0xFFFFFFFF00000023ull;
    unsigned temperature = 0;
    unsigned power = 0;
    EXPECT_EQ(0, util.GetZORData(1, temperature, power));
    EXPECT_EQ(0x30u, temperature);
    EXPECT_EQ(0x23u, power);
    EXPECT_EQ("", output());
    EXPECT_EQ(std::vector<std::string>{"read /dev/fpga1"}, layer->calls);
}

TEST_F(FpgaUtility, TelemetryFailuresGiveZeros) {
    startWithTwoCards();
    layer->reading.temperature = 50;
    layer->reading.power = 30;
    struct Case {
        int result;
        bool record;
    } cases[] = {{ENODEV, false}, {0, false}, {3, true}};  // a record beside a failure is freed
    for (const Case& c : cases) {
        layer->readResult = c.result;
        layer->giveRecord = c.record;
        unsigned temperature = 9;
        unsigned power = 9;
        EXPECT_EQ(-1, util.GetZORData(0, temperature, power));
        EXPECT_EQ(0u, temperature + power);
        EXPECT_EQ("Failed getting FPGA data.\n", output());
    }
}

// The expected message from each operation for one outcome of the layer's program and apply calls.
struct CardCase {
    const char* name;
    int programResult;
    int applyResult;
    const char* start;
    const char* stop;
    const char* load;
};

// All three operations return 0 even when the layer fails; the failure shows only in the message,
// carrying apply's result for start and stop and program's result for load.
TEST_F(FpgaUtility, CardOperationMessagesPerOutcome) {
    startWithTwoCards();
    const CardCase cases[] = {
        // clang-format off
        {"success", 0, 0, "FPGA_1: Running GBS... \n", "FPGA_1: Stopping GBS... SUCCESS\n",
         "FPGA_1: Loading GBS... ->SUCCESS.\n"},
        {"failure", -78, -1, "FPGA_1: Running GBS...  FAILED [-1].\n", "FPGA_1: Stopping GBS...  FAILED [-1]\n",
         "FPGA_1: Loading GBS... ->FAILED [-78].\n"},
        // clang-format on
    };
    for (const CardCase& c : cases) {
        layer->programResult = c.programResult;
        layer->applyResult = c.applyResult;
        EXPECT_EQ(0, util.StartGBS(1, 2000, 1500, 1000)) << c.name;
        EXPECT_EQ(c.start, output()) << c.name;
        EXPECT_EQ(0, util.StopGBS(1)) << c.name;
        EXPECT_EQ(c.stop, output()) << c.name;
        EXPECT_EQ(0, util.LoadGBS(1, "./fpga.gbs")) << c.name;
        EXPECT_EQ(c.load, output()) << c.name;
        // A presence listing before each; the card programmed is left idle whatever happened.
        EXPECT_EQ((std::vector<std::string>{"list", "apply /dev/fpga1 2000 1500 1000", "list",
                                            "apply /dev/fpga1 0 0 0", "list", "program /dev/fpga1 ./fpga.gbs",
                                            "apply /dev/fpga1 0 0 0"}),
                  layer->calls)
            << c.name;
        layer->calls.clear();
    }
}

// The new listing names only /dev/fpga7, yet the request goes to /dev/fpga0 as stored at start-up,
// since the listing serves only as a presence check.
TEST_F(FpgaUtility, CardsAreAddressedAsFoundAtStartUp) {
    startWithTwoCards();
    layer->listed = {"/dev/fpga7"};
    EXPECT_EQ(0, util.StartGBS(0, 1, 2, 3));
    EXPECT_EQ((std::vector<std::string>{"list", "apply /dev/fpga0 1 2 3"}), layer->calls);
}

// A failing listing, an empty one, and a failing one with an entry all make each operation print
// "No FPGA device found." and return -1.
TEST_F(FpgaUtility, CardsGoneSinceStartUpGetNoRequest) {
    startWithTwoCards();
    struct Case {
        int result;
        std::vector<std::string> listed;
    } cases[] = {{-74, {}}, {0, {}}, {EIO, {"/dev/fpga0"}}};
    for (const Case& c : cases) {
        layer->listResult = c.result;
        layer->listed = c.listed;
        EXPECT_EQ(-1, util.StartGBS(0, 1, 2, 3));
        EXPECT_EQ(-1, util.StopGBS(0));
        EXPECT_EQ(-1, util.LoadGBS(0, "./fpga.gbs"));
        EXPECT_EQ("No FPGA device found.\nNo FPGA device found.\nNo FPGA device found.\n", output());
    }
    // Three cases times three operations give nine requests, every one a listing.
    EXPECT_EQ((std::vector<std::string>(9, "list")), layer->calls);
}

TEST(FpgaPowerLevels, RowPerLevelFromFullToHalf) {
    // Rows are indexed by (100 - level) / 10, so level 100 is row 0 and level 50 is row 5.
    const auto row = [](int level) { return FPGAUtil::m_fpgaPwrlvl[(100 - level) / 10]; };
    EXPECT_EQ(2000u, row(100)[0]);
    EXPECT_EQ(1500u, row(100)[1]);
    EXPECT_EQ(1000u, row(100)[2]);
    EXPECT_EQ(795u, row(50)[0]);
    EXPECT_EQ(590u, row(50)[1]);
    EXPECT_EQ(390u, row(50)[2]);
    // Across rows 0 to 5, each of the three values falls strictly from one row to the next.
    for (int r = 1; r < 6; ++r)
        for (int e = 0; e < 3; ++e) EXPECT_LT(FPGAUtil::m_fpgaPwrlvl[r][e], FPGAUtil::m_fpgaPwrlvl[r - 1][e]);
}

}  // namespace
