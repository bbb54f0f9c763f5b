// The persistent-memory DIMM report: its decoders and conversions, and the block of a DIMM
// on a simulated server whose commands fail one at a time or whose node cannot be opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mem.h"
#include "nvdimm_format.h"
#include "report_format.h"
#include "report_server.h"

namespace {

// Device IDs 2426 and 0x97A are the same number, so both decode to the same name. Only 2426 and
// 2427 have names here; zero and the next ID, 2428, both decode to "Unknown".
TEST(NvdimmDecoders, DeviceAndSpeedCodes) {
    ZORCli cli;
    struct Device {
        unsigned id;
        const char* text;
    } devices[] = {{2426, "DVK"}, {0x97A, "DVK"}, {2427, "JNQ"}, {0, "Unknown"}, {2428, "Unknown"}};
    for (const Device& d : devices) EXPECT_EQ(d.text, cli.decodeNVdimmDevice(d.id)) << d.id;
    // The two arrays pair by index, and the loop bound of 9 must match both lengths. Codes 0 to 6
    // map to seven speeds from 1600 to 3200 MT/s, and both 7 and 0xFF print "Unknown".
    const char* speeds[] = {"1600 MT/s", "1866 MT/s", "2133 MT/s", "2400 MT/s", "2666 MT/s",
                            "2933 MT/s", "3200 MT/s", "Unknown",   "Unknown"};
    const unsigned codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFF};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(speeds[i], cli.decodeNVdimmSpeed(codes[i])) << codes[i];
}

TEST(NvdimmDecoders, Conversions) {
    // Record offsets 8..12 print from the last to the first, two digits each.
    const uint8_t firmware[5] = {0x75, 0x53, 0x00, 0x02, 0x01};
    // Traced: 0x01 gives "01", 0x02 gives "02", 0x00 gives "00". Then the last group joins bytes 1
    // and 0, 0x53 then 0x75, as "5375".
    EXPECT_EQ("01.02.00.5375", report::nvdimmFirmwareText(firmware));
    const uint8_t leadingZeros[5] = {0x00, 0x00, 0x00, 0x0A, 0x01};
    // Hex digits come out lowercase ("0a"), and every byte keeps its leading zero, so a zero build
    // number still prints four digits.
    EXPECT_EQ("01.0a.00.0000", report::nvdimmFirmwareText(leadingZeros));

    struct Capacity {
        uint32_t units;
        double gigabytes;
    } capacities[] = {
        {33554432u, 128.0},  // 128 GiB: units x 4096 is past 32 bits
        {0xFFFFFFFFu, 16384.0 - 1.0 / 262144},
        {262144u, 1.0},
        {0, 0},
    };
    // The expected sizes are units / 262144, so one unit is 4 KiB: 262144 units give exactly 1,
    // and 33554432 units give 128.
    for (const Capacity& c : capacities)
        EXPECT_DOUBLE_EQ(c.gigabytes, report::nvdimmGigabytes(c.units)) << c.units;

    // The argument is in thousandths, and the remainder is dropped rather than rounded: 18500
    // gives 18 and 999 gives 0.
    EXPECT_EQ(18u, report::nvdimmWhole(18500));
    EXPECT_EQ(0u, report::nvdimmWhole(999));
    EXPECT_EQ(60u, report::nvdimmWhole(60000));

    // The word holds sixteenths of a degree in its low bits, with bit 15 as the sign. Examples:
    // 400 / 16 = 25 and 1664 / 16 = 104. The text is right-aligned to three characters.
    struct Temperature {
        uint16_t word;
        const char* text;
    } temperatures[] = {
        {400, " 25"},           // 25.0
        {0x8000 | 400, "-25"},  // sign bit
        {1664, "104"},          // 104.0
        {0, "  0"},             // a failed command
        {408, " 26"},           // 25.5: halves round away from zero
        {0x8000 | 408, "-26"},  // -25.5
        {407, " 25"},           // 25.4375
        {0x4000 | 400, " 25"},  // bit 14 is not part of the value
    };
    for (const Temperature& t : temperatures)
        EXPECT_EQ(t.text, report::nvdimmTemperatureText(t.word)) << t.word;
}

// A default-built NvdimmReplies stands for every command having failed, so each field is zero. The
// block still has all 12 lines, in this fixed order.
TEST(NvdimmDecoders, BlockOfAllFailedCommands) {
    const std::vector<std::string> expected = {
        "Unknown (Rev. 0), FW: 00.00.00.0000, API: 0.0",
        "S/N: 0, SKU: 0",
        "DIMM Size: 0 GB, Speed: Unknown",
        "2LM Size: 0 GB, PM Size: 0 GB, Raw Size: 0 GB",
        "Power Management --",
        " Avg Power Limit (PL): 0 W (max: 0 W)",
        " Power Report Time Constant (TC): 0 sec (max: 0 sec)",
        " Memory Bandwidth Boost: Disabled",
        "  PL: 0 W (max: 0 W), TC: 0 sec (max: 0 sec)",
        "Temperature Threshold --",
        " (Controller) Shutdown:   0 C, Start:   0 C, Stop:   0 C",
        " (Media)      Shutdown:   0 C, Start:   0 C, Stop:   0 C",
    };
    EXPECT_EQ(expected, report::nvdimmBlockTexts(report::NvdimmReplies()));
}

TEST(NvdimmDecoders, BlockFieldsFromTheReplies) {
    report::NvdimmReplies r;
    r.identify.device_id = 2427;
    // The revision prints as lowercase hex, so 0xAB shows as "ab".
    r.identify.revision_id = 0xAB;
    const uint8_t fw[5] = {0x34, 0x12, 0x01, 0x05, 0x01};
    memcpy(r.identify.fw_revision, fw, 5);
    // The two bytes print as decimal, high byte first: 0x0A is 10 and 0x03 is 3, giving "10.3".
    r.identify.api_version = 0x0A03;
    // The serial number and SKU print as uppercase hex with no "0x" prefix.
    r.identify.serial_number = 0xBEEF01;
    r.identify.sku = 0x1F;
    // 65536 units × 4 KiB is 0.25 GB, which prints as 0 GB.
    r.identify.raw_capacity = 65536;  // 256 MiB: rounds to 0 GB
    r.ioInit.speed_code = 6;
    // The volatile, persistent and raw capacities fill the 2LM, PM and Raw sizes. At 4 KiB units
    // these are 128, 384 and 512 GB.
    r.partition.volatile_capacity = 33554432u;
    r.partition.persistent_capacity = 33554432u * 3;
    r.partition.raw_capacity = 33554432u * 4;
    r.powerPolicy.avg_power_limit = 18500;
    r.powerPolicy.mbb_enabled = 2;  // only 1 means enabled
    r.character.max_avg_power_limit = 0;
    r.character.ctrl_shutdown_temp = 0x8000 | 400;
    std::vector<std::string> texts = report::nvdimmBlockTexts(r);
    // The size is asserted first so that the indexed checks below never read past the vector.
    ASSERT_EQ(12u, texts.size());
    EXPECT_EQ("JNQ (Rev. ab), FW: 01.05.01.1234, API: 10.3", texts[0]);
    EXPECT_EQ("S/N: BEEF01, SKU: 1F", texts[1]);
    EXPECT_EQ("DIMM Size: 0 GB, Speed: 3200 MT/s", texts[2]);
    EXPECT_EQ("2LM Size: 128 GB, PM Size: 384 GB, Raw Size: 512 GB", texts[3]);
    // 18500 passes through nvdimmWhole and prints as 18 W. The max of 0 prints as it is.
    EXPECT_EQ(" Avg Power Limit (PL): 18 W (max: 0 W)", texts[5]);
    EXPECT_EQ(" Memory Bandwidth Boost: Disabled", texts[7]);
    EXPECT_EQ(" (Controller) Shutdown: -25 C, Start:   0 C, Stop:   0 C", texts[10]);
}

// The single persistent DIMM of the FPGA golden server, in MC 1, channel 0, slot 1.
class NvdimmBlock : public testing::Test {
protected:
    // Every test gets a fresh server built from the golden fpga_pmem profile, so faults and
    // unlinked nodes from one test never reach the next.
    NvdimmBlock() : server(reportProfile("fpga_pmem.profile")) {}

    MEMUtil* util() { return server.lib.GetSystemStats()->memStats(0); }
    // The indices are memory controller 1, channel 0, slot 1. They must match the arguments that
    // block() passes to showNVdimmInfo.
    MemSlot& slot() { return util()->mem()->getMemMC()[1].channels[0].slots[1]; }
    std::string block() {
        // Only stdout is captured, so the result is whatever showNVdimmInfo printed to the
        // console.
        return server.capture([this] { server.cli.showNVdimmInfo(util(), 1, 0, 1); });
    }
    // The block's lines after the header, without the label field, and its last line.
    std::vector<std::string> texts(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        // A blank label puts 36 pad characters plus the separator in front of the value. So only
        // lines that start with 37 blanks are kept, and the strip leaves just the text. This
        // includes the header, so index 0 of the result is the header. Labelled lines and
        // blank-only lines are dropped.
        for (std::string line; std::getline(in, line);)
            if (line.size() > 37 && line.compare(0, 37, std::string(37, ' ')) == 0)
                lines.push_back(line.substr(37));
        return lines;
    }

    ReportServer server;
    // An empty label makes the whole field blank, so the header is this text after 37 spaces, plus
    // a newline.
    const std::string header =
        report::valueLine("", "_______________________ NVDIMM Info: _______________________");
};

TEST_F(NvdimmBlock, EveryFailingCommandFallsBackAlone) {
    ASSERT_TRUE(server.ready);
    ASSERT_TRUE(slot().hasNvDevice);
    const std::vector<std::string> whole = {
        "_______________________ NVDIMM Info: _______________________",
        "DVK (Rev. 20), FW: 01.05.01.1234, API: 1.9",
        "S/N: 5A000101, SKU: 100",
        "DIMM Size: 128 GB, Speed: 2666 MT/s",
        "2LM Size: 0 GB, PM Size: 128 GB, Raw Size: 128 GB",
        "Power Management --",
        " Avg Power Limit (PL): 15 W (max: 18 W)",
        " Power Report Time Constant (TC): 0 sec (max: 60 sec)",
        " Memory Bandwidth Boost: Enabled",
        "  PL: 18 W (max: 20 W), TC: 10 sec (max: 15 sec)",
        "Temperature Threshold --",
        " (Controller) Shutdown: 102 C, Start:  98 C, Stop:  96 C",
        " (Media)      Shutdown:  95 C, Start:  82 C, Stop:  80 C",
    };
    // The indices in each command's changed map count from this vector, with the header at 0.
    ASSERT_EQ(whole, texts(block()));

    // Each command by its numbers and name, and the lines that change when it alone fails.
    struct Command {
        const char* numbers;
        const char* name;
        std::map<size_t, std::string> changed;
    } commands[] = {
        {"1.0",
         "NV_GetIdentifyInfo",
         {{1, "Unknown (Rev. 0), FW: 00.00.00.0000, API: 0.0"},
          {2, "S/N: 0, SKU: 0"},
          {3, "DIMM Size: 0 GB, Speed: 2666 MT/s"}}},
        // The simulated firmware's 500 ms constant prints as 0 seconds either way.
        // clang-format off
        {"4.6", "NV_GetFeatureConfigPolicy", {}},
        {"6.6", "NV_GetNVLXIoInitInfo", {{3, "DIMM Size: 128 GB, Speed: Unknown"}}},
        {"6.2", "NV_GetDimmPartitionInfo", {{4, "2LM Size: 0 GB, PM Size: 0 GB, Raw Size: 0 GB"}}},
        {"4.2",
         "NV_GetPowerMgmtPolicy",
         {{6, " Avg Power Limit (PL): 0 W (max: 18 W)"},
          {8, " Memory Bandwidth Boost: Disabled"},
          {9, "  PL: 0 W (max: 20 W), TC: 0 sec (max: 15 sec)"}}},
        {"1.1",
         "NV_GetDeviceCharacter",
         {{6, " Avg Power Limit (PL): 15 W (max: 0 W)"},
          {7, " Power Report Time Constant (TC): 0 sec (max: 0 sec)"},
          {9, "  PL: 18 W (max: 0 W), TC: 10 sec (max: 0 sec)"},
          {11, " (Controller) Shutdown:   0 C, Start:   0 C, Stop:   0 C"},
          {12, " (Media)      Shutdown:   0 C, Start:   0 C, Stop:   0 C"}}},
        // clang-format on
    };
    // Each command is tested failing by itself, and every other command answers normally.
    for (const Command& c : commands) {
        // Refused by the driver (the send result 1) or answered with a firmware error (2).
        for (const char* kind : {"ioctl", "status"}) {
            SCOPED_TRACE(std::string(c.name) + " " + kind);
            SimFaults& faults = server.sys.server.faults();
            // The fault key is "nvdimm-", then the kind, then the command numbers, for example
            // "nvdimm-ioctl:1.0".
            faults.set(std::string("nvdimm-") + kind + ":" + c.numbers);
            const std::string out = block();
            // The fault is cleared straight after the capture, so the next command or kind starts
            // from a server that answers everything.
            faults.clear();
            std::vector<std::string> expected = whole;
            for (const auto& change : c.changed) expected[change.first] = change.second;
            // The mailbox's message, then the block in full with the defaults.
            const std::string message =
                std::string(c.name) + " error: " + (kind[0] == 'i' ? "1" : "2") + "\n";
            EXPECT_NE(std::string::npos, out.find(message)) << out;
            EXPECT_EQ(expected, texts(out));
        }
    }
}

TEST_F(NvdimmBlock, UnopenableDeviceShowsTheHeaderOnly) {
    ASSERT_TRUE(server.ready);
    // Removing the device node makes the open fail. The assert checks that the unlink itself
    // succeeded.
    ASSERT_EQ(0, unlink(slot().devicePath.c_str()));
    FixtureRoot logs;
    server.cli.logEnabled = true;
    server.cli.msgLog.open(logs.at("msg.txt"));

    // Without debug mode the failure prints nothing but the header.
    EXPECT_EQ(header, block());
    server.cli.debugMode = true;
    // In debug mode the open failure adds one line that names the device path.
    EXPECT_EQ(header + "cannot open pmem device " + slot().devicePath + "\n", block());

    // The debug message goes to the console only.
    server.cli.msgLog.close();
    std::ifstream log(logs.at("msg.txt"));
    std::stringstream text;
    text << log.rdbuf();
    // The log holds the header twice, once for each block() call, and never the debug line.
    EXPECT_EQ(header + header, text.str());
}

TEST_F(NvdimmBlock, PathIsPrintedAsAValue) {
    ASSERT_TRUE(server.ready);
    // The path holds printf conversion characters. The expected text repeats them literally, so
    // the path must be printed as an argument and never used as a format.
    slot().devicePath = server.sys.root.at("missing/%s%n%d");
    server.cli.debugMode = true;
    EXPECT_EQ(header + "cannot open pmem device " + slot().devicePath + "\n", block());
}

}  // namespace
