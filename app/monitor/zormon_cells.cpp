// The monitor's sample framing and cell writers.
#include "zormon.h"

#include "zorcli.h"

// One pointer shared by every monitor; each constructor overwrites it, so the last monitor built
// sets the front end for all.
ZORCli* ZORMon::m_zorcli = nullptr;

namespace {

// Device label of narrow rows; any value not listed reads "FPGA".
const char* deviceName(MonDevice device) {
    switch (device) {
    case MonDevice::CPU: return "CPU";
    case MonDevice::MEM: return "MEM";
    case MonDevice::PCH: return "PCH";
    case MonDevice::FPGA: break;
    }
    return "FPGA";
}

}  // namespace

// A first plan is built here, so plan() and the writers have a plan and rows before the thread's
// first sample.
ZORMon::ZORMon(ZORCli* cli) : m_monHdr(ZORCli::m_monHdr) {
    m_zorcli = cli;
    beginSample("");
}

ZORMon::~ZORMon() {}

// The plan is rebuilt from the settings at every sample, so a change of filter, format or masks
// takes effect at the next sample. The group rows are resized to match it and start empty.
void ZORMon::beginSample(const std::string& timestamp) {
    m_plan.emplace(*m_zorcli, m_zorcli->wideFormat);
    m_groups.assign(m_plan->groups().size(), MonRow());
    m_current = -1;
    m_lead.reset();
    // Timestamp and Index go into the lead; Timestamp shows only when the plan's lead has that
    // cell (-ts).
    logTimestamp(timestamp);
    logIndex();
}

// The group's position in the plan indexes m_groups. In the narrow format, find returns the only
// group, so m_current is 0.
void ZORMon::beginRow(MonDevice device, int number) {
    m_current = -1;
    const MonPlanGroup* group = m_plan->find(device, number);
    if (group) m_current = static_cast<int>(group - m_plan->groups().data());
    if (m_plan->wide()) return;
    // A narrow row starts afresh, keeping the sample's timestamp.
    m_groups[m_current].reset();
    // The chipset shows its name alone ("PCH"); others get their number, such as "CPU1".
    logDevice(deviceName(device), device == MonDevice::PCH ? -1 : number);
}

// A narrow row goes to the sink as the lead plus its group in one call. Afterwards, writers for
// group columns are dropped until the next beginRow.
void ZORMon::endRow() {
    if (!m_plan->wide() && m_current >= 0)
        logZORMon(leadText() +
                  m_groups[m_current].text(m_plan->groups()[m_current].cells, m_zorcli->emptyCell) + "\n");
    m_current = -1;
}

// Wide: one line with the lead, then each group in plan order; groups whose device wrote nothing
// show only empty cells.
void ZORMon::endSample() {
    if (!m_plan->wide()) return;
    std::string line = leadText();
    for (size_t g = 0; g < m_groups.size(); ++g)
        line += m_groups[g].text(m_plan->groups()[g].cells, m_zorcli->emptyCell);
    logZORMon(line + "\n");
    m_current = -1;
}

std::string ZORMon::leadText() const { return m_lead.text(m_plan->lead(), m_zorcli->emptyCell); }

// Lead columns always go to the lead, even outside a row; other columns go nowhere when no group
// is being written.
MonRow* ZORMon::target(int column) {
    if (column == MON_TIMESTAMP || column == MON_INDEX || column == MON_DEVICE) return &m_lead;
    return m_current >= 0 ? &m_groups[m_current] : nullptr;
}

void ZORMon::putText(int column, const std::string& text) {
    if (MonRow* row = target(column)) row->setText(column, text);
}

void ZORMon::putNumber(int column, bool valid, long long value) {
    // An invalid value clears the cell, so it shows the empty text even if an earlier row of the
    // sample set it.
    if (MonRow* row = target(column)) valid ? row->setNumber(column, value) : row->setEmpty(column);
}

void ZORMon::putDouble(int column, bool valid, double value) {
    if (MonRow* row = target(column)) valid ? row->setDouble(column, value) : row->setEmpty(column);
}

void ZORMon::putHex(int column, bool valid, unsigned bits) {
    if (MonRow* row = target(column)) valid ? row->setHex(column, bits) : row->setEmpty(column);
}

void ZORMon::logTimestamp(const std::string& text) { putText(MON_TIMESTAMP, text); }
// The index is the front end's sample count as it stands when the sample begins.
void ZORMon::logIndex() { putNumber(MON_INDEX, true, m_zorcli->sampleIndex); }
void ZORMon::logDevice(const std::string& name, int number) {
    putText(MON_DEVICE, number == -1 ? name : name + std::to_string(number));
}
void ZORMon::logCore(bool valid, unsigned core) { putNumber(MON_COR, valid, core); }
void ZORMon::logThread(bool valid, unsigned thread) { putNumber(MON_THR, valid, thread); }
void ZORMon::logCFreq(bool valid, double mhz) { putDouble(MON_CFREQ, valid, mhz); }
void ZORMon::logUFreq(bool valid, double mhz) { putDouble(MON_UFREQ, valid, mhz); }
void ZORMon::logUtil(bool valid, double percent) { putDouble(MON_UTIL, valid, percent); }
void ZORMon::logIPC(bool valid, double ipc) { putDouble(MON_IPC, valid, ipc); }
// The caller names the column, so one writer serves all five residency columns.
void ZORMon::logCState(int column, bool valid, double percent) { putDouble(column, valid, percent); }
void ZORMon::logMC(bool valid, unsigned mc) { putNumber(MON_MC, valid, mc); }
void ZORMon::logCH(bool valid, unsigned channel) { putNumber(MON_CH, valid, channel); }
void ZORMon::logSL(bool valid, unsigned slot) { putNumber(MON_SL, valid, slot); }
void ZORMon::logMemBWRead(bool valid, double mbps) { putDouble(MON_READ, valid, mbps); }
void ZORMon::logMemBWWrite(bool valid, double mbps) { putDouble(MON_WRITE, valid, mbps); }
void ZORMon::logMemBWNVLXRd(bool valid, double mbps) { putDouble(MON_NVLX_RD, valid, mbps); }
void ZORMon::logMemBWNVLXWr(bool valid, double mbps) { putDouble(MON_NVLX_WR, valid, mbps); }
void ZORMon::logTemp(bool valid, int celsius) { putNumber(MON_TEMP, valid, celsius); }
void ZORMon::logTemp(bool valid, unsigned celsius) { putNumber(MON_TEMP, valid, celsius); }
void ZORMon::logTemp(bool valid, double celsius) { putDouble(MON_TEMP, valid, celsius); }
void ZORMon::logDTS(bool valid, int dts) { putNumber(MON_DTS, valid, dts); }
void ZORMon::logVolt(bool valid, double volts) { putDouble(MON_VOLT, valid, volts); }
void ZORMon::logUVolt(bool valid, double volts) { putDouble(MON_UVOLT, valid, volts); }
void ZORMon::logPower(bool valid, double watts) { putDouble(MON_POWER, valid, watts); }
void ZORMon::logTLogAccum(bool valid, int count) { putNumber(MON_TL_COUNT, valid, count); }
void ZORMon::logTMargin(bool valid, double celsius) { putDouble(MON_TMARGIN, valid, celsius); }
// The int form goes through setNumber, so a 0 shows as "0" rather than the empty text.
void ZORMon::logNVTemp(int column, bool valid, int celsius) { putNumber(column, valid, celsius); }
void ZORMon::logNVTemp(int column, bool valid, double celsius) { putDouble(column, valid, celsius); }

// Status and log bits show as "0x" and hex digits; for example, bits 5 show as "0x5".
void ZORMon::logTStat(bool valid, unsigned bits) { putHex(MON_TSTAT, valid, bits); }
void ZORMon::logTLog(bool valid, unsigned bits) { putHex(MON_TLOG, valid, bits); }

// One valid flag governs all three cells; with it set, each value still passes the zero check of
// setDouble.
void ZORMon::logNVPower(bool valid, double power, double power12, double power1_2) {
    putDouble(MON_P_POWER, valid, power);
    putDouble(MON_P_12PWR, valid, power12);
    putDouble(MON_P_1_2PWR, valid, power1_2);
}

void ZORMon::logZORMon(const std::string& text) { m_zorcli->logZORMon(text); }
