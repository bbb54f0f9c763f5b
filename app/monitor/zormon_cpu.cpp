// The processor rows of a sample: per selected package a package row (a group of the wide
// line) and, narrow and by detail level, core and thread rows; with the thermal-log
// accounting of packages and cores.
//
// A package is sampled and everything its rows show is read under the package's lock; the
// rows are formatted afterwards from that copy, so the lock is never held while writing.
#include <vector>

#include "cpu.h"
#include "cpusamples.h"
#include "cpuutil.h"
#include "monfilter.h"
#include "regbits.h"
#include "systemstats.h"
#include "thread_place.h"
#include "zorcli.h"
#include "zorlib.h"
#include "zormon.h"

namespace {

// #TL has three characters.
constexpr int32_t kMaxLogCount = 999;

// Figures a little over their limit (rounding of two counters read apart) show the limit.
double residencyShown(double percent) { return percent > 100 ? 100 : percent; }

// The thermal state of a package or core, as shown: status bits, the accumulated log bits
// and the count of samples with log bits.
struct Thermal {
    unsigned status = 0;
    unsigned log = 0;
    int32_t count = 0;
};

// ORs new log bits into a record and counts the sample; true when the hardware's log is
// to be cleared.
template <class Record>
bool account(Record& record, unsigned log) {
    if (log == 0) return false;
    record.thermLog |= log;
    if (record.thermLogCount < kMaxLogCount) ++record.thermLogCount;
    return true;
}

struct PackageFigures {
    double freq = 0, uncoreFreq = 0, util = 0, ipc = 0;
    double c0 = 0, c1 = 0, c6 = 0, pc2 = 0, pc6 = 0;
    int32_t temp = 0, dts = 0;
    double margin = 0;
    Thermal thermal;
    double power = 0, volt = 0, uvolt = 0;
};

// A core row (slot < 0) or a thread row.
struct SubRow {
    unsigned core = 0;
    int slot = -1;
    double freq = 0, util = 0, ipc = 0;
    double c0 = 0, c1 = 0, c6 = 0;
    int32_t temp = 0, dts = 0;
    double volt = 0;
    Thermal thermal;
};

struct PackageReading {
    PackageFigures pkg;
    std::vector<SubRow> rows;
};

class CpuReader {
public:
    CpuReader(ZORCli& z, unsigned n, CPUUtil& util, const CPUExtSamples& ext)
        : z(z), n(n), util(util), cpu(*util.cpu()), ext(ext), filter(z.filterMask) {}

    void read(PackageReading& out) {
        readPackage(out.pkg);
        if (!z.wideFormat && z.longLevel >= 1) readSubRows(out.rows);
    }

private:
    void readPackage(PackageFigures& p) {
        if (filter & MON_F_FREQ) {
            p.freq = ext.avgFrequency / 1e6;
            p.uncoreFreq = util.uncoreFreq() / 1e6;
            p.util = utilizationShown(ext.avgUtilization);
            p.ipc = ext.avgIpc;
        }
        if (filter & MON_F_CSTATE) {
            p.c0 = residencyShown(ext.avgC0);
            p.c1 = residencyShown(ext.avgC1);
            p.c6 = residencyShown(ext.avgC6);
            p.pc2 = residencyShown(ext.pc2.rate);
            p.pc6 = residencyShown(ext.pc6.rate);
        }
        if (filter & MON_F_THERMAL) {
            cpu.packageThermStatus();
            p.margin = CZORLib::from_88(cpu.thermalMargin());
            p.thermal.status = cpu.getPkgThermThrottle() | cpu.getPkgThermProchot() << 1 |
                               cpu.getPkgThermCriticalTemp() << 2 | cpu.getPkgThermPmax() << 3;
            unsigned log = cpu.getPkgThermThrottleLog() | cpu.getPkgThermProchotLog() << 1 |
                           cpu.getPkgThermCriticalTempLog() << 2 | cpu.getPkgThermPmaxLog() << 3;
            if (n < z.cpuData.size()) {
                CCPUData& record = z.cpuData[n];
                if (account(record, log)) cpu.clearPkgThermStatus();
                p.thermal.log = record.thermLog;
                p.thermal.count = record.thermLogCount;
            }
            p.temp = ext.temperature.value;
            p.dts = ext.dts.value;
        }
        if (filter & MON_F_POWER) {
            p.power = ext.pkgEnergy.rate;
            p.volt = ext.vid.value;
            if (z.ndlOrQrv) p.uvolt = util.uncoreVolt();
        }
    }

    // Core c's rows come with its first thread: the core row, then (detail level 2) one
    // row per thread slot.
    void readSubRows(std::vector<SubRow>& rows) {
        const bool smt = cpu.isSmtON();
        const unsigned threads = cpu.threadCount();
        for (unsigned i = 0; i < threads; ++i) {
            const ThreadPlace p = placeOf(i, smt);
            if (!regbits::bit(z.monCoreMask, p.core)) continue;
            if (p.slot == 0) rows.push_back(coreRow(p.core, i));
            if (z.longLevel != 1) rows.push_back(threadRow(p.core, static_cast<int>(p.slot), i));
        }
    }

    SubRow coreRow(unsigned c, unsigned i) {
        SubRow row;
        row.core = c;
        const CPUSamples* first = ext.at(i);
        const CPUSamples* own = ext.at(c);
        if ((filter & MON_F_FREQ) && first) {
            row.freq = first->coreFrequency / 1e6;
            row.util = utilizationShown(first->coreUtilization);
            row.ipc = first->coreIpc;
        }
        if ((filter & MON_F_CSTATE) && own && first) {
            // NDL and QRV count C0 and C1 per core; the others average them over the pair.
            row.c0 = residencyShown(z.ndlOrQrv ? own->c0.rate : first->coreC0);
            row.c1 = residencyShown(z.ndlOrQrv ? own->c1.rate : first->coreC1);
            row.c6 = residencyShown(own->c6.rate);
        }
        if ((filter & MON_F_THERMAL) && own) {
            const ThermalStatus& s = own->thermal;
            row.thermal.status = s.throttle.value | s.prochot.value << 1 | s.critical.value << 2;
            unsigned log = s.throttleLog.value | s.prochotLog.value << 1 | s.criticalLog.value << 2;
            if (n < z.cpuData.size() && c < z.cpuData[n].cores.size()) {
                CCoreData& record = z.cpuData[n].cores[c];
                if (account(record, log)) cpu.clearCoreThermalStatus(c);
                row.thermal.log = record.thermLog;
                row.thermal.count = record.thermLogCount;
            }
            row.temp = own->temperature.value;
            row.dts = own->dts.value;
        }
        if ((filter & MON_F_POWER) && own) row.volt = own->voltage.value;
        return row;
    }

    SubRow threadRow(unsigned c, int t, unsigned i) {
        SubRow row;
        row.core = c;
        row.slot = t;
        const CPUSamples* own = ext.at(i);
        if ((filter & MON_F_FREQ) && own) {
            row.freq = own->frequency.value / 1e6;
            row.util = utilizationShown(own->utilization.value);
            row.ipc = own->ipc;
        }
        return row;
    }

    ZORCli& z;
    unsigned n;
    CPUUtil& util;
    CPU& cpu;
    const CPUExtSamples& ext;
    uint32_t filter;
};

void writeFreq(ZORMon& m, bool valid, double freq, bool uncore, double uncoreFreq, double util, double ipc) {
    m.logCFreq(valid, freq);
    m.logUFreq(valid && uncore, uncoreFreq);
    m.logUtil(valid, util);
    m.logIPC(valid, ipc);
}

void writeThermal(ZORMon& m, bool valid, const Thermal& t) {
    m.logTStat(valid, t.status);
    m.logTLog(valid, t.log);
    m.logTLogAccum(valid, t.count);
}

void writeCpuPackageRow(ZORMon& m, unsigned n, uint32_t filter, bool uvolt, const PackageFigures& p) {
    const bool freq = filter & MON_F_FREQ, cstate = filter & MON_F_CSTATE;
    const bool thermal = filter & MON_F_THERMAL, power = filter & MON_F_POWER;
    m.beginRow(MonDevice::CPU, static_cast<int>(n));
    writeFreq(m, freq, p.freq, true, p.uncoreFreq, p.util, p.ipc);
    m.logCState(MON_C0, cstate, p.c0);
    m.logCState(MON_C1, cstate, p.c1);
    m.logCState(MON_C6, cstate, p.c6);
    m.logCState(MON_PC2, cstate, p.pc2);
    m.logCState(MON_PC6, cstate, p.pc6);
    m.logTemp(thermal, p.temp);
    m.logDTS(thermal, p.dts);
    m.logPower(power, p.power);
    m.logVolt(power, p.volt);
    m.logUVolt(power && uvolt, p.uvolt);
    writeThermal(m, thermal, p.thermal);
    m.logTMargin(thermal, p.margin);
    m.endRow();
}

void writeCoreOrThreadRow(ZORMon& m, unsigned n, uint32_t filter, const SubRow& r) {
    const bool freq = filter & MON_F_FREQ;
    m.beginRow(MonDevice::CPU, static_cast<int>(n));
    m.logCore(true, r.core);
    m.logThread(r.slot >= 0, r.slot >= 0 ? static_cast<unsigned>(r.slot) : 0);
    writeFreq(m, freq, r.freq, false, 0, r.util, r.ipc);
    if (r.slot < 0) {
        const bool cstate = filter & MON_F_CSTATE, thermal = filter & MON_F_THERMAL;
        m.logCState(MON_C0, cstate, r.c0);
        m.logCState(MON_C1, cstate, r.c1);
        m.logCState(MON_C6, cstate, r.c6);
        m.logTemp(thermal, r.temp);
        m.logDTS(thermal, r.dts);
        m.logVolt(filter & MON_F_POWER, r.volt);
        writeThermal(m, thermal, r.thermal);
    }
    m.endRow();
}

}  // namespace

void ZORMon::runCPUMon() {
    ZORCli& z = *m_zorcli;
    SystemStats* model = z.model();
    if (!model) return;
    const uint32_t filter = z.filterMask;
    for (unsigned n = 0; n < z.socketCount; ++n) {
        if (!regbits::bit(z.monCPUMask, n)) continue;
        CPUUtil* util = model->cpuStats(n);
        if (!util || n >= z.cpuSamples.size() || !z.cpuSamples[n]) continue;
        PackageReading reading;
        {
            auto hold = z.lockPackage(n);
            z.sampleCPU(n);
            CpuReader(z, n, *util, *z.cpuSamples[n]).read(reading);
        }
        writeCpuPackageRow(*this, n, filter, z.ndlOrQrv, reading.pkg);
        for (const SubRow& row : reading.rows) writeCoreOrThreadRow(*this, n, filter, row);
    }
}
