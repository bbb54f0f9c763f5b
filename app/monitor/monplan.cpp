// The column plan, built from the settings by one table of column runs per layout.
#include "monplan.h"

#include "moncell.h"
#include "monfilter.h"
#include "regbits.h"
#include "zorcli.h"

namespace {

// A run of columns shown when the filter mask has any of the bits, and, for UVolt, the
// generation flag too.
struct Run {
    // The run is shown when the filter mask shares at least one bit with this; for example,
    // MON_F_THERMAL | MON_F_MEM_TEMP shows TLog for either group alone.
    uint32_t anyOf;
    // When set, the run also needs the front end's ndlOrQrv flag (m_uvolt); only the UVolt runs
    // set it.
    bool needsUVolt;
    // Cells are added in this order, so the order of the runs and of these columns is the order of
    // the header and of the rows.
    std::vector<int> columns;
};

// Narrow rows: every device's row has the same cells.
const std::vector<Run> kNarrow = {
    {MON_F_CPU_ROWS, false, {MON_COR, MON_THR}},
    {MON_F_FREQ, false, {MON_CFREQ, MON_UFREQ, MON_UTIL, MON_IPC}},
    {MON_F_CSTATE, false, {MON_C0, MON_C1, MON_C6, MON_PC2, MON_PC6}},
    {MON_F_MEM_ROWS, false, {MON_MC, MON_CH, MON_SL}},
    {MON_F_MEM_BW, false, {MON_READ, MON_WRITE, MON_NVLX_RD, MON_NVLX_WR}},
    {MON_F_THERMAL | MON_F_MEM_TEMP | MON_F_HUB | MON_F_FPGA, false, {MON_TEMP}},
    {MON_F_THERMAL, false, {MON_DTS}},
    {MON_F_POWER | MON_F_MEM_TEMP | MON_F_FPGA, false, {MON_POWER}},
    {MON_F_POWER, false, {MON_VOLT}},
    {MON_F_POWER, true, {MON_UVOLT}},
    {MON_F_THERMAL, false, {MON_TSTAT}},
    {MON_F_THERMAL | MON_F_MEM_TEMP, false, {MON_TLOG}},
    {MON_F_THERMAL, false, {MON_TL_COUNT, MON_TMARGIN}},
    {MON_F_NVDIMM, false, {MON_P_CTEMP, MON_P_MTEMP, MON_P_POWER, MON_P_12PWR, MON_P_1_2PWR}},
};

// Wide groups, by device.
const std::vector<Run> kWideCPU = {
    {MON_F_FREQ, false, {MON_CFREQ, MON_UFREQ, MON_UTIL, MON_IPC}},
    {MON_F_CSTATE, false, {MON_C0, MON_C1, MON_C6, MON_PC2, MON_PC6}},
    {MON_F_THERMAL, false, {MON_TEMP, MON_DTS}},
    {MON_F_POWER, false, {MON_POWER, MON_VOLT}},
    {MON_F_POWER, true, {MON_UVOLT}},
    {MON_F_THERMAL, false, {MON_TSTAT, MON_TLOG, MON_TL_COUNT, MON_TMARGIN}},
};
// Memory groups carry no Cor, Thr, MC, Ch or Sl cells, unlike the narrow layout.
const std::vector<Run> kWideMEM = {
    {MON_F_MEM_BW, false, {MON_READ, MON_WRITE, MON_NVLX_RD, MON_NVLX_WR}},
    {MON_F_MEM_TEMP, false, {MON_TEMP, MON_POWER, MON_TLOG}},
    {MON_F_NVDIMM, false, {MON_P_CTEMP, MON_P_MTEMP, MON_P_POWER, MON_P_12PWR, MON_P_1_2PWR}},
};
// The chipset group has only Temp; without MON_F_HUB it has no cells and is dropped from the wide
// line.
const std::vector<Run> kWidePCH = {{MON_F_HUB, false, {MON_TEMP}}};
const std::vector<Run> kWideFPGA = {{MON_F_FPGA, false, {MON_TEMP, MON_POWER}}};

// The narrow format uses one table for every device; a device value outside the listed cases falls
// through to the FPGA table.
const std::vector<Run>& runsOf(bool wide, MonDevice device) {
    if (!wide) return kNarrow;
    switch (device) {
    case MonDevice::CPU: return kWideCPU;
    case MonDevice::MEM: return kWideMEM;
    case MonDevice::PCH: return kWidePCH;
    case MonDevice::FPGA: break;
    }
    return kWideFPGA;
}

// Every cell of the wide format, the lead's too, is this much wider than the table's width.
constexpr int kWideExtraWidth = 3;

// Header labels are left-aligned in the Timestamp and Device cells.
bool labelLeftAligned(int column) { return column == MON_TIMESTAMP || column == MON_DEVICE; }

// Each label is the prefix and the column name, padded like a row cell. For example, "S0-CPU_" +
// "CFreq" is 12 characters in a wide CPU cell of 5 + 3 + 7 = 15.
std::string labels(const std::vector<MonPlanCell>& cells, const std::string& prefix) {
    std::string line;
    for (const MonPlanCell& cell : cells)
        line +=
            monCell(prefix + ZORCli::m_monHdr[cell.column].name, cell.width, labelLeftAligned(cell.column));
    return line;
}

}  // namespace

// The filter mask and UVolt flag are copied here, so the plan reflects the settings at
// construction; later setting changes need a new plan.
MonPlan::MonPlan(const ZORCli& cli, bool wide)
    : m_wide(wide), m_filter(cli.filterMask), m_uvolt(cli.ndlOrQrv) {
    // The lead cells get no group extra, but in the wide format cell() still adds kWideExtraWidth.
    if (cli.timestamp) m_lead.push_back(cell(MON_TIMESTAMP, 0));
    m_lead.push_back(cell(MON_INDEX, 0));
    // Narrow: one group with an empty prefix serves every device's row, and addGroup keeps it even
    // with no cells, so find can return its front.
    if (!wide) {
        m_lead.push_back(cell(MON_DEVICE, 0));
        addGroup(MonDevice::CPU, 0, "", 0);
        return;
    }
    // Groups follow package number, each only when the package's bit is set in the CPU (then the
    // MEM) mask, so all CPU groups come before any MEM group.
    for (uint32_t s = 0; s < cli.socketCount; ++s)
        if (regbits::bit(cli.monCPUMask, s))
            addGroup(MonDevice::CPU, static_cast<int>(s), "S" + std::to_string(s) + "-CPU_", 7);
    for (uint32_t s = 0; s < cli.socketCount; ++s)
        if (regbits::bit(cli.monMEMMask, s))
            addGroup(MonDevice::MEM, static_cast<int>(s), "S" + std::to_string(s) + "-MEM_", 7);
    // The chipset is always offered; the filter decides whether it survives. Its number, -1, is
    // never matched by find.
    addGroup(MonDevice::PCH, -1, "PCH_", 3);
    // Cards are numbered by their place in cli.devices and tested against monFPGAMask by that
    // index.
    if (cli.fpgaPresent)
        for (size_t i = 0; i < cli.devices.size(); ++i)
            if (regbits::bit(cli.monFPGAMask, i))
                addGroup(MonDevice::FPGA, static_cast<int>(i), std::to_string(i) + "-FPGA_", 6);
}

// A wide group with no cells is not added, so the header and line never carry an empty group.
void MonPlan::addGroup(MonDevice device, int number, const std::string& prefix, int extra) {
    MonPlanGroup group{device, number, prefix, {}};
    for (const Run& run : runsOf(m_wide, device))
        if ((m_filter & run.anyOf) && (!run.needsUVolt || m_uvolt))
            for (int column : run.columns) group.cells.push_back(cell(column, extra));
    if (!m_wide || !group.cells.empty()) m_groups.push_back(group);
}

// For example, Temp (table width 5) is 5 wide narrow and 5 + 3 + 7 = 15 in a wide CPU or MEM
// group.
MonPlanCell MonPlan::cell(int column, int extra) const {
    return {column, ZORCli::m_monHdr[column].width + (m_wide ? kWideExtraWidth : 0) + extra};
}

// Wide: the first group of that device and number; the chipset matches by device alone. Null when
// the device was not selected or its group had no cells.
const MonPlanGroup* MonPlan::find(MonDevice device, int number) const {
    if (!m_wide) return &m_groups.front();
    for (const MonPlanGroup& group : m_groups)
        if (group.device == device && (device == MonDevice::PCH || group.number == number)) return &group;
    return nullptr;
}

// The lead's labels carry no prefix; the groups follow in plan order, matching endSample's line.
std::string MonPlan::header() const {
    std::string line = labels(m_lead, "");
    for (const MonPlanGroup& group : m_groups) line += labels(group.cells, group.prefix);
    return line;
}
