/*
 * Checks the cells that ZORMon's writers put into a monitor line, each matched as text with its
 * padding and trailing comma. Every case opens a row with beginRow, calls writers, and closes it
 * with endRow; the captured log is then split into cells, and each checked cell is found through
 * the monitor's plan by its column id. The tests cover one case per writer, the lead and Device
 * cells, a blank empty-cell marker, and the wide format, where a whole sample becomes one line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "mon_capture.h"
#include "zormon.h"

namespace {

// One writer case: a name for the trace, a callback that writes into an open row, the column id
// whose cell is checked, and the exact cell text expected.
struct WriterCase {
    const char* name;
    std::function<void(ZORMon&)> write;
    int column;
    const char* cell;
};

// Non-finite values; the cases below expect them shown as "-", the same as an invalid value.
const double NaN = std::nan("");
const double Inf = INFINITY;

// Narrow format, every column shown: each writer's cell, valid, empty and odd values.
const WriterCase kWriters[] = {
    {"core", [](ZORMon& m) { m.logCore(true, 3); }, MON_COR, "  3,"},
    {"core_empty", [](ZORMon& m) { m.logCore(false, 3); }, MON_COR, "  -,"},
    {"thread", [](ZORMon& m) { m.logThread(true, 1); }, MON_THR, "  1,"},
    {"cfreq_no_decimals", [](ZORMon& m) { m.logCFreq(true, 2100.4); }, MON_CFREQ, " 2100,"},
    {"cfreq_wider_than_field", [](ZORMon& m) { m.logCFreq(true, 123456.0); }, MON_CFREQ, "123456,"},
    {"cfreq_nan", [](ZORMon& m) { m.logCFreq(true, NaN); }, MON_CFREQ, "    -,"},
    {"cfreq_inf", [](ZORMon& m) { m.logCFreq(true, Inf); }, MON_CFREQ, "    -,"},
    {"ufreq", [](ZORMon& m) { m.logUFreq(true, 1800.0); }, MON_UFREQ, " 1800,"},
    {"ufreq_empty", [](ZORMon& m) { m.logUFreq(false, 1800.0); }, MON_UFREQ, "    -,"},
    {"util", [](ZORMon& m) { m.logUtil(true, 99.5); }, MON_UTIL, " 99.50,"},
    {"ipc", [](ZORMon& m) { m.logIPC(true, 1.234); }, MON_IPC, "1.23,"},
    {"ipc_minus_inf", [](ZORMon& m) { m.logIPC(true, -Inf); }, MON_IPC, "   -,"},
    {"c0_without_sign", [](ZORMon& m) { m.logCState(MON_C0, true, -12.5); }, MON_C0, " 12.50,"},
    {"c1", [](ZORMon& m) { m.logCState(MON_C1, true, 100.0); }, MON_C1, "100.00,"},
    {"c6", [](ZORMon& m) { m.logCState(MON_C6, true, 0.25); }, MON_C6, "  0.25,"},
    {"pc2", [](ZORMon& m) { m.logCState(MON_PC2, true, 7.0); }, MON_PC2, "  7.00,"},
    {"pc6_nan", [](ZORMon& m) { m.logCState(MON_PC6, true, NaN); }, MON_PC6, "     -,"},
    {"mc", [](ZORMon& m) { m.logMC(true, 1); }, MON_MC, " 1,"},
    {"ch", [](ZORMon& m) { m.logCH(true, 3); }, MON_CH, " 3,"},
    {"sl", [](ZORMon& m) { m.logSL(true, 0); }, MON_SL, " 0,"},
    {"sl_empty", [](ZORMon& m) { m.logSL(false, 0); }, MON_SL, " -,"},
    {"read", [](ZORMon& m) { m.logMemBWRead(true, 1234.56); }, MON_READ, "  1234.6,"},
    {"write", [](ZORMon& m) { m.logMemBWWrite(true, 0.0); }, MON_WRITE, "     0.0,"},
    {"nvlx_read", [](ZORMon& m) { m.logMemBWNVLXRd(true, 999999.0); }, MON_NVLX_RD, "999999.0,"},
    {"nvlx_write", [](ZORMon& m) { m.logMemBWNVLXWr(true, 12.34); }, MON_NVLX_WR, "    12.3,"},
    {"temp_int", [](ZORMon& m) { m.logTemp(true, -5); }, MON_TEMP, "   -5,"},
    {"temp_unsigned", [](ZORMon& m) { m.logTemp(true, 45u); }, MON_TEMP, "   45,"},
    {"temp_double", [](ZORMon& m) { m.logTemp(true, 45.26); }, MON_TEMP, " 45.3,"},
    {"temp_empty", [](ZORMon& m) { m.logTemp(false, 45.26); }, MON_TEMP, "    -,"},
    {"dts", [](ZORMon& m) { m.logDTS(true, 12); }, MON_DTS, " 12,"},
    {"volt", [](ZORMon& m) { m.logVolt(true, 0.8123); }, MON_VOLT, "0.812,"},
    {"uvolt", [](ZORMon& m) { m.logUVolt(true, 1.1); }, MON_UVOLT, "1.100,"},
    {"power", [](ZORMon& m) { m.logPower(true, 35.0); }, MON_POWER, " 35.00,"},
    {"power_nan", [](ZORMon& m) { m.logPower(true, NaN); }, MON_POWER, "     -,"},
    {"tstat_zero", [](ZORMon& m) { m.logTStat(true, 0); }, MON_TSTAT, "  0x0,"},
    {"tstat_bits", [](ZORMon& m) { m.logTStat(true, 0x5); }, MON_TSTAT, "  0x5,"},
    {"tlog_lower_case", [](ZORMon& m) { m.logTLog(true, 0x1f); }, MON_TLOG, "0x1f,"},
    {"tlog_wider_than_field", [](ZORMon& m) { m.logTLog(true, 0xabc); }, MON_TLOG, "0xabc,"},
    {"tlog_empty", [](ZORMon& m) { m.logTLog(false, 0x1); }, MON_TLOG, "   -,"},
    {"tl_count", [](ZORMon& m) { m.logTLogAccum(true, 999); }, MON_TL_COUNT, "999,"},
    {"tmargin", [](ZORMon& m) { m.logTMargin(true, -12.5); }, MON_TMARGIN, "-12.500,"},
    {"nv_temp_zero_is_empty", [](ZORMon& m) { m.logNVTemp(MON_P_CTEMP, true, 0.0); }, MON_P_CTEMP,
     "      -,"},
    {"nv_temp_negative", [](ZORMon& m) { m.logNVTemp(MON_P_MTEMP, true, -25.0); }, MON_P_MTEMP, "  -25.0,"},
    {"nv_temp_int_zero", [](ZORMon& m) { m.logNVTemp(MON_P_CTEMP, true, 0); }, MON_P_CTEMP, "      0,"},
    {"nv_power", [](ZORMon& m) { m.logNVPower(true, 12.0, 3.5, 0.25); }, MON_P_POWER, "  12.00,"},
    {"nv_power_12", [](ZORMon& m) { m.logNVPower(true, 12.0, 3.5, 0.25); }, MON_P_12PWR, "   3.50,"},
    {"nv_power_1_2", [](ZORMon& m) { m.logNVPower(true, 12.0, 3.5, 0.25); }, MON_P_1_2PWR, "    0.25,"},
    {"nv_power_zero_is_empty", [](ZORMon& m) { m.logNVPower(true, 12.0, 0.0, 0.25); }, MON_P_12PWR,
     "      -,"},
    {"nv_power_invalid", [](ZORMon& m) { m.logNVPower(false, 12.0, 3.5, 0.25); }, MON_P_POWER, "      -,"},
    {"later_empty_clears",
     [](ZORMon& m) {
         // A later invalid write to the same cell replaces the earlier valid one, so the cell ends
         // up empty.
         m.logVolt(true, 1.0);
         m.logVolt(false, 1.0);
     },
     MON_VOLT, "    -,"},
};

TEST(MonitorWriters, NarrowCells) {
    MonCapture cap;
    // With this mask and ndlOrQrv set, the plan has the 34 cells asserted below.
    cap.cli.filterMask = 0x1ff;
    cap.cli.ndlOrQrv = true;
    ZORMon mon(&cap.cli);
    mon.beginSample("");
    for (const WriterCase& c : kWriters) {
        // Each case gets a row of its own, so there is one log line per case, in the order of
        // kWriters.
        mon.beginRow(MonDevice::CPU, 0);
        c.write(mon);
        mon.endRow();
    }
    std::vector<std::string> rows = lines(cap.log());
    ASSERT_EQ(rows.size(), std::size(kWriters));
    for (size_t i = 0; i < rows.size(); ++i) {
        const WriterCase& c = kWriters[i];
        SCOPED_TRACE(c.name);
        std::vector<std::string> cells = csvCells(rows[i]);
        // The column's position comes from the monitor's plan rather than from a fixed offset; a
        // negative position fails the case.
        int at = cellIndex(mon.plan(), c.column);
        ASSERT_GE(at, 0);
        ASSERT_EQ(cells.size(), 34u);
        EXPECT_EQ(cells[at], c.cell);
        // Every other value cell stays empty (the power writer fills three).
        if (c.column >= MON_P_POWER) continue;
        // Cells 0 and 1 are the lead cells (Index and Device, since there is no timestamp), which
        // always hold text, so the check starts at 2.
        for (size_t k = 2; k < cells.size(); ++k) {
            if (static_cast<int>(k) != at) {
                // An empty cell holds only blanks, dashes and its comma.
                EXPECT_EQ(cells[k].find_first_not_of(" -,"), std::string::npos)
                    << "cell " << k << " of " << rows[i];
            }
        }
    }
}

// The lead cells and the Device cell of every kind of row.
TEST(MonitorWriters, LeadAndDeviceCells) {
    MonCapture cap;
    // A zero mask leaves only the lead cells, so each line shows just the timestamp, index and
    // Device.
    cap.cli.filterMask = 0x0;
    cap.cli.timestamp = true;
    // 999999 fills the six-wide Index cell exactly, without padding.
    cap.cli.sampleIndex = 999999;
    ZORMon mon(&cap.cli);
    mon.beginSample("12/12/26 01:49:21.048213");
    const struct {
        MonDevice device;
        int number;
    } rows[] = {{MonDevice::CPU, 0}, {MonDevice::MEM, 1}, {MonDevice::PCH, -1}, {MonDevice::FPGA, 12}};
    for (const auto& r : rows) {
        mon.beginRow(r.device, r.number);
        mon.endRow();
    }
    EXPECT_EQ(cap.log(),
              "12/12/26 01:49:21.048213,999999,  CPU0,\n"
              "12/12/26 01:49:21.048213,999999,  MEM1,\n"
              "12/12/26 01:49:21.048213,999999,   PCH,\n"
              "12/12/26 01:49:21.048213,999999,FPGA12,\n");
}

// With -nd an empty cell is blanks only, also in the CSV log.
TEST(MonitorWriters, NoDashEmptyCells) {
    MonCapture cap;
    // With this mask the only value cell is Temp, so the CPU row's cell is empty and the PCH row
    // carries 41.5.
    cap.cli.filterMask = 0x80;
    // The marker replaces the "-" in an empty cell, and the cell is still padded to the column
    // width, as the five blanks in the expected line show.
    cap.cli.emptyCell = " ";
    ZORMon mon(&cap.cli);
    mon.beginSample("");
    mon.beginRow(MonDevice::CPU, 0);
    mon.endRow();
    mon.beginRow(MonDevice::PCH, -1);
    mon.logTemp(true, 41.5);
    mon.endRow();
    EXPECT_EQ(cap.log(), "     0,  CPU0,     ,\n     0,   PCH, 41.5,\n");
}

// Wide format: the processor group's cells take the extra 7, the hub's 3, the cards' 6,
// and an empty cell keeps the width of its column.
TEST(MonitorWriters, WideExtraWidths) {
    MonCapture cap;
    cap.cli.wideFormat = true;
    // Together with one socket and one card, this mask gives the line the processor, memory, hub
    // and card groups that appear in the expected text.
    cap.cli.filterMask = 0x1c3;
    cap.cli.socketCount = 1;
    cap.cli.fpgaPresent = true;
    cap.cli.devices.resize(1);
    ZORMon mon(&cap.cli);
    mon.beginSample("");
    mon.beginRow(MonDevice::CPU, 0);
    mon.logCFreq(true, 2100.0);
    // A NaN utilisation is written as empty, but its cell keeps the wide column's width.
    mon.logUtil(true, NaN);
    mon.logPower(true, 35.0);
    mon.endRow();
    mon.beginRow(MonDevice::MEM, 0);
    // A zero 12 V power shows as empty, while the 12.00 and 0.25 readings fill their own cells.
    mon.logNVPower(true, 12.0, 0.0, 0.25);
    mon.endRow();
    mon.beginRow(MonDevice::PCH, -1);
    mon.logTemp(true, 41.5);
    mon.endRow();
    mon.beginRow(MonDevice::FPGA, 0);
    mon.logTemp(true, 35u);
    mon.logPower(true, 35.0);
    mon.endRow();
    // In the wide format the rows do not make lines of their own. Each fills its group's cells,
    // and the sample's single line appears in the log only after endSample.
    mon.endSample();
    // The memory row's power cells sit between the processor's and the hub's, so cells from
    // different rows are laid out in plan order.
    EXPECT_EQ(
        cap.log(),
        "        0,           2100,              -,               -,             -,"  // CFreq UFreq Util IPC
        "           35.00,              -,"                                           // Power Volt
        "                -,                -,            12.00,                -,              0.25,"
        "       41.5,            35,          35.00,\n");
}

}  // namespace
