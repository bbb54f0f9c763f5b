// The memory rows of a sample: per selected package a memory row (a group of the wide
// line) and, narrow and by detail level, channel and DIMM rows. Gathering keeps, per
// channel and slot of the memory model, the sample's DIMM temperatures, the persistent
// DIMMs' temperatures and powers, and the event bits accumulated since the start.
//
// A package is sampled, gathered and read under the package's lock; its rows are
// formatted afterwards from that copy.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "memsamples.h"
#include "memutil.h"
#include "monfilter.h"
#include "nvdimmctl.h"
#include "regbits.h"
#include "systemstats.h"
#include "zorcli.h"
#include "zormon.h"

namespace {

// A persistent DIMM's temperatures A (controller) and B (media) and its three powers (W).
struct NvFigures {
    double ctrlTemp = 0, mediaTemp = 0;
    double power = 0, power12v = 0, power1v2 = 0;

    void raiseTo(double ctrl, double media) {
        ctrlTemp = std::max(ctrlTemp, ctrl);
        mediaTemp = std::max(mediaTemp, media);
    }
    void add(double p, double p12, double p1v2) {
        power += p;
        power12v += p12;
        power1v2 += p1v2;
    }
};

template <class Record>
void clearNv(Record& r) {
    r.nvCtrlTemp = r.nvMediaTemp = r.nvPower = r.nvPower12v = r.nvPower1v2 = 0;
}

template <class Record>
NvFigures nvOf(const Record& r) {
    NvFigures f;
    f.ctrlTemp = r.nvCtrlTemp;
    f.mediaTemp = r.nvMediaTemp;
    f.add(r.nvPower, r.nvPower12v, r.nvPower1v2);
    return f;
}

struct Bandwidth {
    double read = 0, write = 0, nvlxRead = 0, nvlxWrite = 0;
};

// A channel row (slot < 0) or a DIMM row.
struct MemSubRow {
    unsigned mc = 0, channel = 0;
    int slot = -1;
    Bandwidth bw;
    uint32_t temp = 0;
    uint32_t events = 0;
    NvFigures nv;
};

struct MemReading {
    Bandwidth bw;
    int32_t temp = 0;
    double dramPower = 0;
    uint32_t events = 0;
    NvFigures nv;
    std::vector<MemSubRow> rows;
};

// Reads the health and power pages of one persistent DIMM into its slot and the sums;
// the device is open only for this sample.
void readNvdimm(CNvdimmCtl& mailbox, MemSlot& slot, MemChann& channel, NvFigures& pkg) {
    int fd = open(slot.devicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::printf("Cannot open pmem device %s\n", slot.devicePath.c_str());
        std::fflush(stdout);
        return;
    }
    mb_handle_t handle{fd};
    smart_health_s health{};
    if (mailbox.NV_GetLogPageSmartHealthInfo(&handle, &health) == 0) {
        slot.nvCtrlTemp = nvTemperature(health.ctrl_temp);
        slot.nvMediaTemp = nvTemperature(health.media_temp);
        channel.nvCtrlTemp = std::max(channel.nvCtrlTemp, slot.nvCtrlTemp);
        channel.nvMediaTemp = std::max(channel.nvMediaTemp, slot.nvMediaTemp);
        pkg.raiseTo(slot.nvCtrlTemp, slot.nvMediaTemp);
        // Health flags bits 1 and 2 become event bits 3 and 4.
        const uint32_t alarms = static_cast<uint32_t>(health.alarm_trips & 0x6) << 2;
        slot.eventBits |= alarms;
        channel.eventBits |= alarms;
    }
    power_data_s power{};
    if (mailbox.NV_GetPowerData(&handle, &power) == 0) {
        slot.nvPower = power.power / 1000.0;
        slot.nvPower12v = power.power_12v / 1000.0;
        slot.nvPower1v2 = power.power_1v2 / 1000.0;
        channel.nvPower += slot.nvPower;
        channel.nvPower12v += slot.nvPower12v;
        channel.nvPower1v2 += slot.nvPower1v2;
        pkg.add(slot.nvPower, slot.nvPower12v, slot.nvPower1v2);
    }
    close(fd);
}

// The sample's DIMM temperatures, threshold events and persistent-DIMM figures into the
// model's channel and slot records, and the package's highest and sums.
void gather(MEMUtil& util, CNvdimmCtl& mailbox, MemReading& out) {
    std::vector<MemMC>& mcs = util.mem()->getMemMC();
    for (int mc = 0; mc < util.numMCs() && mc < static_cast<int>(mcs.size()); ++mc) {
        if (!util.isMemMCValid(mc)) continue;
        std::vector<MemChann>& channels = mcs[mc].channels;
        for (int ch = 0; ch < util.maxChannels() && ch < static_cast<int>(channels.size()); ++ch) {
            MemChann& channel = channels[ch];
            channel.maxDimmTemp = 0;
            clearNv(channel);
            for (int s = 0; s < util.maxSlots() && s < static_cast<int>(channel.slots.size()); ++s) {
                MemSlot& slot = channel.slots[s];
                slot.monTemp = 0;
                clearNv(slot);
                if (!util.isDimmValid(mc, ch, s)) continue;
                MemTemperature* t = util.temperature(mc, ch, s);
                uint32_t temp = t ? t->current : 0;
                slot.monTemp = temp;
                channel.maxDimmTemp = std::max(channel.maxDimmTemp, temp);
                out.temp = std::max(out.temp, static_cast<int32_t>(temp));
                uint32_t events = 0;
                for (int level = 0; level < 3; ++level)
                    events |= (util.dimmTempAsserted(level, mc, ch, s) ? 1u : 0u) << level;
                slot.eventBits |= events;
                channel.eventBits |= events;
                if (slot.hasNvDevice) readNvdimm(mailbox, slot, channel, out.nv);
            }
        }
    }
}

// What the rows show, from the sample records and the model's monitor fields.
void readRows(MEMUtil& util, const MEMExtSamples& ext, uint32_t filter, int detail, MemReading& out) {
    out.bw = {ext.readBw, ext.writeBw, ext.nvlxReadBw, ext.nvlxWriteBw};
    if (filter & MON_F_MEM_TEMP) out.dramPower = ext.dramPower.rate;
    std::vector<MemMC>& mcs = util.mem()->getMemMC();
    for (int mc = 0; mc < util.numMCs() && mc < static_cast<int>(mcs.size()); ++mc) {
        if (!util.isMemMCValid(mc)) continue;
        const std::vector<MemChann>& channels = mcs[mc].channels;
        for (int ch = 0; ch < util.maxChannels() && ch < static_cast<int>(channels.size()); ++ch) {
            const MemChann& channel = channels[ch];
            out.events |= channel.eventBits;
            if (detail < 1) continue;
            MemSubRow row;
            row.mc = static_cast<unsigned>(mc);
            row.channel = static_cast<unsigned>(util.maxChannels() * mc + ch);
            if (const MEMChanSamples* bw = ext.channel(mc, ch))
                row.bw = {bw->read.value, bw->write.value, bw->nvlxRead.value, bw->nvlxWrite.value};
            row.temp = channel.maxDimmTemp;
            row.events = channel.eventBits;
            row.nv = nvOf(channel);
            out.rows.push_back(row);
            if (detail < 2) continue;
            for (int s = 0; s < util.maxSlots() && s < static_cast<int>(channel.slots.size()); ++s) {
                if (!util.isDimmValid(mc, ch, s)) continue;
                const MemSlot& slot = channel.slots[s];
                MemSubRow dimm = row;
                dimm.slot = s;
                dimm.bw = Bandwidth();
                dimm.temp = slot.monTemp;
                dimm.events = slot.eventBits;
                dimm.nv = nvOf(slot);
                out.rows.push_back(dimm);
            }
        }
    }
}

void writeBandwidth(ZORMon& m, bool valid, const Bandwidth& bw) {
    m.logMemBWRead(valid, bw.read);
    m.logMemBWWrite(valid, bw.write);
    m.logMemBWNVLXRd(valid, bw.nvlxRead);
    m.logMemBWNVLXWr(valid, bw.nvlxWrite);
}

void writeNv(ZORMon& m, bool valid, const NvFigures& nv) {
    m.logNVTemp(MON_P_CTEMP, valid, nv.ctrlTemp);
    m.logNVTemp(MON_P_MTEMP, valid, nv.mediaTemp);
    m.logNVPower(valid, nv.power, nv.power12v, nv.power1v2);
}

void writeMemPackageRow(ZORMon& m, unsigned n, uint32_t filter, const MemReading& r) {
    const bool temp = filter & MON_F_MEM_TEMP;
    m.beginRow(MonDevice::MEM, static_cast<int>(n));
    writeBandwidth(m, filter & MON_F_MEM_BW, r.bw);
    m.logTemp(temp, r.temp);
    m.logPower(temp, r.dramPower);
    m.logTLog(temp, r.events);
    writeNv(m, filter & MON_F_NVDIMM, r.nv);
    m.endRow();
}

void writeChannelOrDimmRow(ZORMon& m, unsigned n, uint32_t filter, const MemSubRow& r) {
    const bool temp = filter & MON_F_MEM_TEMP;
    m.beginRow(MonDevice::MEM, static_cast<int>(n));
    m.logMC(true, r.mc);
    m.logCH(true, r.channel);
    m.logSL(r.slot >= 0, r.slot >= 0 ? static_cast<unsigned>(r.slot) : 0);
    writeBandwidth(m, (filter & MON_F_MEM_BW) && r.slot < 0, r.bw);
    m.logTemp(temp, r.temp);
    m.logTLog(temp, r.events);
    writeNv(m, filter & MON_F_NVDIMM, r.nv);
    m.endRow();
}

}  // namespace

void ZORMon::runMEMMon() {
    ZORCli& z = *m_zorcli;
    SystemStats* model = z.model();
    if (!model) return;
    const uint32_t filter = z.filterMask;
    const int detail = z.wideFormat ? 0 : static_cast<int>(z.longLevel);
    // One mailbox for the whole sample: its buffer is made once.
    CNvdimmCtl mailbox;
    for (unsigned n = 0; n < z.socketCount; ++n) {
        if (!regbits::bit(z.monMEMMask, n)) continue;
        MEMUtil* util = model->memStats(n);
        if (!util || !util->mem() || n >= z.memSamples.size() || !z.memSamples[n]) continue;
        MemReading reading;
        {
            auto hold = z.lockPackage(n);
            z.sampleMEM(n);
            if (filter & MON_F_MEM_TEMP) gather(*util, mailbox, reading);
            readRows(*util, *z.memSamples[n], filter, detail, reading);
        }
        writeMemPackageRow(*this, n, filter, reading);
        for (const MemSubRow& row : reading.rows) writeChannelOrDimmRow(*this, n, filter, row);
    }
}
