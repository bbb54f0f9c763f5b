// The inventory's memory section of one package: DIMM and channel counts, the package's
// DRAM power facts and one line per populated slot, each persistent-memory DIMM followed
// by its own block.
#include <cstdio>

#include "chipset.h"
#include "cpu.h"
#include "cpuutil.h"
#include "memutil.h"
#include "report_format.h"
#include "systemstats.h"
#include "zorcli.h"

using report::decimal;
using report::fixed;
using report::valueLine;

void ZORCli::showMEMSection(unsigned pkg) {
    SystemStats* stats = model();
    MEMUtil* util = stats->memStats(pkg);
    CPU& cpu = *stats->cpuStats(pkg)->cpu();
    // CAPID4 is read from the package's chipset by its index, and its bits 30 and 31 feed the two
    // DRAM lines below.
    const uint32_t capid4 = stats->getChipset(pkg)->getCAPID(4);

    logZORMsg(report::banner(" Memory: [MEM_" + decimal(pkg) + "] "));
    logZORMsg(valueLine("Number of DIMM(s):", decimal(util->getDimmCount())));
    logZORMsg(valueLine("Number of Active Channel(s):", decimal(util->getNumberChanActive())));
    // With bits 30 and 31 of CAPID4, a value of 0x80000000 shows 0 for the meter and 1 for RAPL.
    logZORMsg(valueLine("DRAM Power Meter Disabled:", decimal(capid4 >> 30 & 1)));
    logZORMsg(valueLine("DRAM RAPL Disabled:", decimal(capid4 >> 31 & 1)));
    logZORMsg(valueLine("DRAM TDP Power:", "Min = " + fixed(cpu.dramMinPower(), 1) +
                                               " W, Max = " + fixed(cpu.dramMaxPower(), 1) +
                                               " W, Time = " + fixed(cpu.getDramTime(), 2) + " sec"));
    logZORMsg(report::labelLine("DRAM / NVDIMM Info:"));

    std::vector<MemMC>& controllers = util->mem()->getMemMC();
    // The channel number is counted across controllers as ch + channels * mc: with three channels
    // per controller, controller 1 channel 2 prints as Chnl 5.
    const int channels = util->maxChannels();
    for (int mc = 0; mc < util->numMCs(); ++mc) {
        // A controller that is not valid is skipped together with all its channels and slots.
        if (!util->isMemMCValid(mc)) continue;
        for (int ch = 0; ch < channels; ++ch) {
            for (int sl = 0; sl < util->maxSlots(); ++sl) {
                if (!util->isDimmValid(mc, ch, sl)) continue;
                char label[64];
                // snprintf cuts any label longer than 63 characters and always terminates it.
                snprintf(label, sizeof label, "  MC %d, Chnl %d, Slot %d:", mc, ch + channels * mc, sl);
                logZORMsg(valueLine(
                    label, "tempLo: " + decimal(util->dimmThreshold(MEM::THR_LOW, mc, ch, sl)) +
                               " C, tempMid: " + decimal(util->dimmThreshold(MEM::THR_MID, mc, ch, sl)) +
                               " C, tempHi: " + decimal(util->dimmThreshold(MEM::THR_HIGH, mc, ch, sl)) +
                               " C"));
                // The persistent-memory block follows its slot's temperature line. The same mc, ch
                // and slot index the controller list, so that list must cover every valid DIMM.
                if (controllers[size_t(mc)].channels[size_t(ch)].slots[size_t(sl)].hasNvDevice)
                    showNVdimmInfo(util, mc, ch, sl);
            }
        }
    }
    logZORMsg("\n");
}
