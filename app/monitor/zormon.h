#pragma once
// The monitor: the object the front end starts for -mon or -log. Its thread prints the
// header, then at every interval one sample: the processor, memory, hub and FPGA rows
// (zormon_thread.cpp and one file per kind of row). Here also the framing of a sample and
// the cell writers the row builders use.
//
// The thread stops only through the run's stop: a stop during the interval's wait ends it
// at once, without a further sample, and a sample under way is finished first, so no row
// is cut and no package lock is left held.
//
// A sample is framed by beginSample and endSample, each row (narrow) or device group
// (wide) by beginRow and endRow; between them the writers name a cell and give its
// value. The column plan decides which cells appear: a cell without a value shows the
// empty text, a value for a cell the plan does not show is dropped. A narrow row reaches
// the sink at endRow, a whole wide line at endSample, each in one call with its line end,
// so no other thread's output lands inside it.
#include <pthread.h>

#include <cstdint>
#include <optional>
#include <string>

#include "monhdr.h"
#include "monplan.h"
#include "monrow.h"

class ZORCli;

class ZORMon {
public:
    explicit ZORMon(ZORCli* cli);
    ~ZORMon();
    ZORMon(const ZORMon&) = delete;
    ZORMon& operator=(const ZORMon&) = delete;

    // The front end, whose settings and records the monitor reads.
    static ZORCli* m_zorcli;

    // The thread (zormon_thread.cpp). execute: 0 when it runs, -1 (with the system's
    // reason on standard error) when it cannot be created. waitForDone: 0 once it has
    // ended (at once when it never started), else the join's error number. kill: asks the
    // thread to stop and returns without waiting.
    int execute();
    int waitForDone();
    void kill();
    // The thread's body; its argument is the monitor.
    static void* ZORMonFunc(void* monitor);

    // The whole run of the thread: the header, then samples until the stop.
    void run();
    // One sample, framed and written: the row builders the filter mask asks for.
    void sample(const std::string& timestamp);
    // Sleeps the interval through the run's stop, in pieces when it is longer than one
    // sleep takes; true when the run is stopped.
    bool sleepInterval();
    // "%D %T" of local time and ".%06u" of the microseconds (24 characters).
    static std::string timestampText();

    // Row builders, within a sample (its timestamp went in with beginSample): the
    // processor rows (zormon_cpu.cpp), the memory rows (zormon_mem.cpp), the hub and FPGA
    // rows (zormon_hub.cpp).
    void runCPUMon();
    void runMEMMon();
    void runPCHMon();
    void runFPGAMon();

    // Framing. beginSample takes the plan from the settings as they stand and the
    // sample's timestamp text (used only with -ts) and index.
    void beginSample(const std::string& timestamp);
    // Narrow: starts a row with its Timestamp, Index and Device cells. Wide: the writers
    // fill the device's group of the line (the package, or the card; ignored for PCH).
    void beginRow(MonDevice device, int number);
    void endRow();
    void endSample();
    const MonPlan& plan() const { return *m_plan; }

    // Cell writers. With valid clear the cell shows the empty text; a double that is not
    // finite shows it too. Widths, extra widths and which cells appear come from the plan.
    void logTimestamp(const std::string& text);
    void logIndex();
    // The name and the number, or the name alone for number -1.
    void logDevice(const std::string& name, int number);
    void logCore(bool valid, unsigned core);
    void logThread(bool valid, unsigned thread);
    void logCFreq(bool valid, double mhz);
    void logUFreq(bool valid, double mhz);
    void logUtil(bool valid, double percent);
    void logIPC(bool valid, double ipc);
    // column: MON_C0, MON_C1, MON_C6, MON_PC2 or MON_PC6; shown without sign.
    void logCState(int column, bool valid, double percent);
    void logMC(bool valid, unsigned mc);
    void logCH(bool valid, unsigned channel);
    void logSL(bool valid, unsigned slot);
    void logMemBWRead(bool valid, double mbps);
    void logMemBWWrite(bool valid, double mbps);
    void logMemBWNVLXRd(bool valid, double mbps);
    void logMemBWNVLXWr(bool valid, double mbps);
    void logTemp(bool valid, int celsius);
    void logTemp(bool valid, unsigned celsius);
    void logTemp(bool valid, double celsius);
    void logDTS(bool valid, int dts);
    void logVolt(bool valid, double volts);
    void logUVolt(bool valid, double volts);
    void logPower(bool valid, double watts);
    void logTStat(bool valid, unsigned bits);
    void logTLog(bool valid, unsigned bits);
    void logTLogAccum(bool valid, int count);
    void logTMargin(bool valid, double celsius);
    // column: MON_P_CTEMP or MON_P_MTEMP; the double form shows 0 as the empty text.
    void logNVTemp(int column, bool valid, int celsius);
    void logNVTemp(int column, bool valid, double celsius);
    // P-Power, P-12Pwr and P-1.2Pwr; each shows 0 as the empty text.
    void logNVPower(bool valid, double power, double power12, double power1_2);

    // Hands one finished text to the front end's monitor sink.
    void logZORMon(const std::string& text);

private:
    // The row a column's value goes to: the lead, the group being written, or none.
    MonRow* target(int column);
    void putText(int column, const std::string& text);
    void putNumber(int column, bool valid, long long value);
    void putDouble(int column, bool valid, double value);
    void putHex(int column, bool valid, unsigned bits);
    std::string leadText() const;

    MonHdrEntry* m_monHdr;
    pthread_t m_thread{};
    bool m_started = false;
    std::optional<MonPlan> m_plan;
    MonRow m_lead;
    std::vector<MonRow> m_groups;  // one per group of the plan
    int m_current = -1;            // the group being written, or none
};
