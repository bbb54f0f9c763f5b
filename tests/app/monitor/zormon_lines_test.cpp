#include <gtest/gtest.h>

#include "capture.h"
#include "mon_capture.h"
#include "zormon.h"

namespace {

// Every writer, with values that fit their cells.
void writeEverything(ZORMon& m) {
    m.logCore(true, 1);
    m.logThread(true, 0);
    m.logCFreq(true, 2100.0);
    m.logUFreq(true, 1800.0);
    m.logUtil(true, 50.0);
    m.logIPC(true, 1.5);
    for (int c : {MON_C0, MON_C1, MON_C6, MON_PC2, MON_PC6}) m.logCState(c, true, 10.0);
    m.logMC(true, 0);
    m.logCH(true, 1);
    m.logSL(true, 0);
    m.logMemBWRead(true, 100.0);
    m.logMemBWWrite(true, 100.0);
    m.logMemBWNVLXRd(true, 1.0);
    m.logMemBWNVLXWr(true, 1.0);
    m.logTemp(true, 40);
    m.logDTS(true, 60);
    m.logVolt(true, 0.9);
    m.logUVolt(true, 0.8);
    m.logPower(true, 99.0);
    m.logTStat(true, 0x1);
    m.logTLog(true, 0x3);
    m.logTLogAccum(true, 2);
    m.logTMargin(true, 20.0);
    m.logNVTemp(MON_P_CTEMP, true, 30.0);
    m.logNVTemp(MON_P_MTEMP, true, 31.0);
    m.logNVPower(true, 1.0, 2.0, 3.0);
}

struct LineCase {
    const char* name;
    bool wide;
    uint32_t filter;
    bool timestamp;
    bool uvolt;
    uint32_t sockets;
    uint64_t cpuMask;
    int cards;
};

const LineCase kLines[] = {
    {"narrow_default", false, 0x1f, false, false, 1, 0xffffffff, 0},
    {"narrow_everything", false, 0x1ff, true, true, 2, 0xffffffff, 2},
    {"narrow_hub_only", false, 0x80, false, false, 1, 0xffffffff, 0},
    {"wide_everything", true, 0x1ff, true, true, 2, 0xffffffff, 2},
    {"wide_package0_not_selected", true, 0x1ff, true, false, 2, 0x2, 3},
    {"wide_memory_and_cards", true, 0x170, false, true, 2, 0xffffffff, 1},
    {"wide_no_group", true, 0x200, true, false, 1, 0xffffffff, 1},
};

// Header and rows come from one plan: the same number of cells at the same widths,
// whichever rows are written and in whatever order; a wide group left unwritten keeps
// its cells.
TEST(MonitorLines, HeaderAndRowsAgreeCellForCell) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.name);
        MonCapture cap;
        ZORCli& z = cap.cli;
        z.wideFormat = c.wide;
        z.filterMask = c.filter;
        z.timestamp = c.timestamp;
        z.ndlOrQrv = c.uvolt;
        z.socketCount = c.sockets;
        z.monCPUMask = c.cpuMask;
        z.fpgaPresent = c.cards > 0;
        z.devices.resize(c.cards);
        z.sampleIndex = 7;
        if (c.wide)
            z.showWideHeader();
        else
            z.showHeader();
        ZORMon mon(&z);
        mon.beginSample("12/12/26 01:49:21.048213");
        // The builders' order, backwards, and the second memory group left out.
        for (int card = c.cards - 1; card >= 0; --card) {
            mon.beginRow(MonDevice::FPGA, card);
            writeEverything(mon);
            mon.endRow();
        }
        mon.beginRow(MonDevice::PCH, -1);
        writeEverything(mon);
        mon.endRow();
        mon.beginRow(MonDevice::MEM, 0);
        writeEverything(mon);
        mon.endRow();
        for (int s = static_cast<int>(c.sockets) - 1; s >= 0; --s) {
            mon.beginRow(MonDevice::CPU, s);
            writeEverything(mon);
            mon.endRow();
        }
        mon.endSample();
        std::vector<std::string> out = lines(cap.log());
        ASSERT_EQ(out.size(), c.wide ? 2u : 3u + c.cards + c.sockets);
        std::vector<std::string> header = csvCells(out[0]);
        for (size_t i = 1; i < out.size(); ++i) {
            std::vector<std::string> cells = csvCells(out[i]);
            ASSERT_EQ(cells.size(), header.size()) << out[0] << "\n" << out[i];
            for (size_t k = 0; k < cells.size(); ++k)
                EXPECT_EQ(cells[k].size(), header[k].size()) << k << ": " << header[k] << " / " << cells[k];
            // Every line starts with the sample's lead cells.
            if (c.timestamp) {
                EXPECT_EQ(cells[0], "12/12/26 01:49:21.048213" + std::string(c.wide ? 3 : 0, ' ') + ",");
            }
            EXPECT_EQ(cells[c.timestamp ? 1 : 0], c.wide ? "        7," : "     7,");
        }
    }
}

TEST(MonitorLines, WideLineGolden) {
    MonCapture cap;
    ZORCli& z = cap.cli;
    z.wideFormat = true;
    z.filterMask = 0x192;
    z.socketCount = 2;
    z.monCPUMask = 0x2;
    z.monMEMMask = 0x1;
    z.fpgaPresent = true;
    z.devices.resize(2);
    z.monFPGAMask = 0x2;
    z.sampleIndex = 12;
    z.showWideHeader();
    ZORMon mon(&z);
    mon.beginSample("");
    mon.beginRow(MonDevice::CPU, 1);
    mon.logPower(true, 150.25);
    mon.logVolt(true, 0.95);
    mon.logTemp(true, 50);  // not a cell of this line: dropped
    mon.endRow();
    mon.beginRow(MonDevice::MEM, 0);
    mon.logTemp(true, 38u);
    mon.logPower(true, 12.5);
    mon.logTLog(true, 0x0);
    mon.endRow();
    mon.beginRow(MonDevice::FPGA, 1);
    mon.logTemp(true, 44u);
    mon.logPower(true, 35.0);
    mon.endRow();
    mon.endSample();
    EXPECT_EQ(cap.log(),
              "    Index,    S1-CPU_Power,    S1-CPU_Volt,    S0-MEM_Temp,    S0-MEM_Power,   S0-MEM_TLog,"
              "   PCH_Temp,   1-FPGA_Temp,   1-FPGA_Power,\n"
              "       12,          150.25,          0.950,             38,           12.50,           0x0,"
              "          -,            44,          35.00,\n");
}

// The sink: commas kept in the CSV log, blanks on the console and in the text log; the
// screen-mode attributes reach the console only.
TEST(MonitorLines, SinkAndScreenSequences) {
    const std::string kHeader = " Index,Device,Cor,Thr,CFreq,UFreq,  Util, IPC,\n";
    const std::string kRow = "     0,  CPU0,  -,  -, 2100,    -,     -,   -,\n";
    const struct {
        const char* name;
        bool csv, screen;
        std::string console, log;
    } cases[] = {
        {"csv", true, false, kRow, kRow},
        {"text", false, false, kRow, kRow},
        {"screen", true, true, "\033[2J\033[H\033[7m\033[1m" + kHeader + "\033[0m" + kRow, kHeader + kRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonCapture cap(c.csv);
        ZORCli& z = cap.cli;
        z.zormon = true;
        z.filterMask = 0x1;
        z.screenMode = c.screen;
        z.noHeading = true;
        testing::internal::CaptureStdout();
        if (c.screen) z.showHeader();
        ZORMon mon(&z);
        mon.beginSample("");
        mon.beginRow(MonDevice::CPU, 0);
        mon.logCFreq(true, 2100.0);
        mon.endRow();
        std::string console = capturedStdout();
        std::string expectConsole = c.console;
        for (char& ch : expectConsole)
            if (ch == ',') ch = ' ';
        EXPECT_EQ(console, expectConsole);
        std::string expectLog = c.log;
        if (!c.csv)
            for (char& ch : expectLog)
                if (ch == ',') ch = ' ';
        EXPECT_EQ(cap.log(), expectLog);
    }
}

// The wide header switches no attribute on; it ends with the attributes off. Drawn again
// for every sample, it is repeated on the console and in a text log, but a CSV log holds it
// once, at its top, where a CSV reader takes it for the column names.
TEST(MonitorLines, WideHeaderInScreenMode) {
    const std::string kConsole =
        "\033[2J\033[H    Index    PCH_Temp \n\033[0m\033[H    Index    PCH_Temp \n\033[0m";
    const struct {
        const char* name;
        bool csv;
        std::string log;
    } cases[] = {
        {"csv", true, "    Index,   PCH_Temp,\n"},
        {"text", false, "    Index    PCH_Temp \n    Index    PCH_Temp \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonCapture cap(c.csv);
        ZORCli& z = cap.cli;
        z.zormon = true;
        z.wideFormat = true;
        z.filterMask = 0x80;
        z.screenMode = true;
        z.noHeading = true;
        testing::internal::CaptureStdout();
        z.showWideHeader();
        z.showWideHeader();
        EXPECT_EQ(capturedStdout(), kConsole);
        EXPECT_EQ(cap.log(), c.log);
    }
}

}  // namespace
