// The hardware inventory: the order of its sections, the system section and the
// processor section of each package.
#include <cstdint>
#include <vector>

#include "chipset.h"
#include "cpu.h"
#include "cpuutil.h"
#include "memutil.h"
#include "ocmailbox.h"
#include "osinfo.h"
#include "processor_format.h"
#include "report_format.h"
#include "systemstats.h"
#include "zorcli.h"

using report::decimal;
using report::fixed;
using report::labelLine;
using report::valueLine;

// Sections go out in a fixed order: the system section, one processor section for each package
// from 0 to socketCount - 1, one memory section for each package, then the hub section, and the
// FPGA section only when fpgaPresent is set. Every processor section comes before any memory
// section, and a newline separates the groups.
void ZORCli::showHWInfo() {
    showSystemSection();
    logZORMsg("\n");
    for (unsigned pkg = 0; pkg < socketCount; ++pkg) showCPUSection(pkg);
    logZORMsg("\n");
    for (unsigned pkg = 0; pkg < socketCount; ++pkg) showMEMSection(pkg);
    logZORMsg("\n");
    showPCHSection();
    if (fpgaPresent) showFPGASection();
    logZORMsg("\n");
}

void ZORCli::showSystemSection() {
    // Total and available memory come from package 0's memory statistics alone, while the DIMM
    // count below is summed over every package.
    SystemStats* stats = model();
    const OSInfo& os = *hostInfo();
    MEMUtil* mem0 = stats->memStats(0);
    double total = mem0->totalMem()->value;
    double free = mem0->availMem()->value;
    int dimms = 0;
    for (unsigned pkg = 0; pkg < socketCount; ++pkg) dimms += stats->memStats(pkg)->getDimmCount();

    logZORMsg(report::banner(" System Info: "));
    logZORMsg(valueLine("Host Name:", os.hostname()));
    logZORMsg(valueLine("Host IP:", os.hostip()));
    logZORMsg(valueLine("OS Name:", os.os()));
    logZORMsg(valueLine("Kernel Version:", os.sysname() + " " + os.kernel() + " " + os.kernelDate()));
    logZORMsg(valueLine("BIOS Version:", os.biosVendor() + ", " + os.biosVersion() + ", " + os.biosDate()));
    logZORMsg(valueLine("Processor(s):", decimal(socketCount) + " Processor(s) Installed."));
    logZORMsg(valueLine("DIMM(s):", decimal(dimms) + " DIMM(s) Installed."));
    // Both memory values are divided by 1024 and shown with no decimals, so a value of 16777216
    // prints as 16384 MB.
    logZORMsg(valueLine("Total System Memory:", fixed(total / 1024, 0) + " MB"));
    logZORMsg(valueLine("Available System Memory:", fixed(free / 1024, 0) + " MB"));
}

namespace {

// The per-core turbo runs of the three ratio sets, from the package's mailbox cache.
void showTurboRuns(ZORCli& cli, CPU& cpu, const OCMailbox& mailbox) {
    // Indexes 0, 1 and 2 are the ratio sets passed as the set argument below, so the titles must
    // stay in this order.
    static const char* const kSetTitles[] = {" KQ/SSE:", " AVX2:", " AVX-512:"};
    // Converts the bus clock from Hz to whole MHz, and the cast truncates: 100000000 Hz gives 100,
    // so a ratio of 35 shows as 3500.
    const unsigned busMHz = unsigned(cpu.getBusFrequency() / 1000000);
    for (unsigned set = 0; set < 3; ++set) {
        cli.logZORMsg(labelLine(kSetTitles[set]));
        std::vector<unsigned> fused, resolved;
        for (unsigned core = 0; core < cpu.coreCount(); ++core) {
            // The last argument picks the value: 0 fills the fused list and 1 the resolved list,
            // with one entry per core in core order.
            fused.push_back(mailbox.getTurboRatio(core, set, 0) * busMHz);
            resolved.push_back(mailbox.getTurboRatio(core, set, 1) * busMHz);
        }
        for (const std::string& line : report::turboRunLines(fused, resolved)) cli.logZORMsg(line);
    }
}

// The turbo ratio bins, eight to a row; bins 1-8, 9-16 and 17-24 come from the three rows.
void showTurboBins(ZORCli& cli, CPU& cpu) {
    std::vector<double> ratios;
    // Bins are numbered from 1 up to the core count, and the row is (bin - 1) / 8: bin 8 reads row
    // 0, bin 9 row 1 and bin 17 row 2.
    for (unsigned bin = 1; bin <= cpu.coreCount(); ++bin)
        ratios.push_back(cpu.getTurboBin(int((bin - 1) / 8), int(bin)));
    for (const std::string& piece : report::turboBinPieces(ratios)) cli.logZORMsg(piece);
}

std::string configTdpLevel(CPU& cpu, CPU::CfgTDPLevels level) {
    // The level's frequency is its ratio times the bus clock in MHz: a ratio of 20 on a 100000000
    // Hz bus gives 2000.
    return report::configTdpLevelText(cpu.getCfgTDPLvlPkgTDP(level), cpu.getCfgTDPLvlPkgMin(level),
                                      cpu.getCfgTDPLvlPkgMax(level),
                                      cpu.getCfgTDPLvlPkgRatio(level) * cpu.getBusFrequency() / 1000000);
}

}  // namespace

void ZORCli::showCPUSection(unsigned pkg) {
    SystemStats* stats = model();
    CPUUtil& util = *stats->cpuStats(pkg);
    CPU& cpu = *util.cpu();
    Chipset& chipset = *stats->getChipset(pkg);

    // Everything the section shows is read before its first line.
    const uint32_t cores = cpu.coreCount();
    const uint32_t threads = cpu.threadCount();
    const std::string brand = cpu.branding();
    const std::string codeName = util.getCPUCodeNameLongStr();
    const uint32_t l2 = cpu.l2CacheSize, l3 = cpu.l3CacheSize;
    const uint32_t signature = cpu.signature;
    const double tdp = cpu.packageTDP();
    const uint32_t platformId = cpu.getPlatformID();
    const uint32_t ucode = cpu.getBiosUcodeID();
    // The base and minimum frequencies read the ratio and bus fields directly: 24 times 100000000
    // Hz divided by 1000000 gives 2400 MHz.
    const double baseMHz = cpu.nonTurboRatio * cpu.busFrequency / 1000000;
    const double minMHz = cpu.efficiencyRatio * cpu.busFrequency / 1000000;
    const double turboMHz = cpu.maxTurboFrequency() / 1000000;
    const double uncoreMinMHz = cpu.getUncoreMinRatioLimit() * cpu.getBusFrequency() / 1000000;
    const double uncoreMaxMHz = cpu.getUncoreMaxRatioLimit() * cpu.getBusFrequency() / 1000000;
    const uint64_t info = cpu.platformInfo();
    std::vector<uint32_t> capids;
    // One CAPID is read from this package's chipset for each index below getMaxCAPID. The list is
    // empty when that count is zero or less, and capid0 then falls back to 0.
    for (int k = 0; k < cpu.getMaxCAPID(); ++k) capids.push_back(chipset.getCAPID(k));
    const uint32_t capid0 = capids.empty() ? 0 : capids[0];
    // Every accepted generation has CAPID4; a model without it shows the bit as 0.
    const uint32_t capid4 = capids.size() > 4 ? capids[4] : 0;

    logZORMsg("\n");
    logZORMsg(report::banner(" Processor: [CPU_" + decimal(pkg) + "] "));
    logZORMsg(
        valueLine("CPU ID:", report::cpuIdText(signature, cpu.family(), cpu.modelNumber(), cpu.stepping())));
    logZORMsg(valueLine("CPU Brand Name:", brand));
    logZORMsg(valueLine("CPU Code Name:", codeName));
    logZORMsg(valueLine("CPU Type:", cpu.isSamplePart() ? "Engineering Sample" : "Production Part"));
    logZORMsg(valueLine("CPU Segment:", util.getCPUSegmentStr(capid0)));
    logZORMsg(valueLine("CPU PPIN:", report::hex16(cpu.getPPIN())));
    logZORMsg(valueLine("CPU Base Frequency:", fixed(baseMHz, 0) + " MHz"));
    logZORMsg(valueLine("CPU Minimum Frequency:", fixed(minMHz, 0) + " MHz"));
    logZORMsg(valueLine("CPU Maximum Turbo Frequency:", fixed(turboMHz, 0) + " MHz"));
    logZORMsg(valueLine("Uncore Minimum Frequency:", fixed(uncoreMinMHz, 0) + " MHz"));
    logZORMsg(valueLine("Uncore Maximum Frequency:", fixed(uncoreMaxMHz, 0) + " MHz"));
    // The L2 line shows the core count times the per-core size, such as 8 x 1024 KB for eight
    // cores.
    logZORMsg(valueLine("L2 Cache:", decimal(cores) + " x " + fixed(l2, 0) + " KB"));
    logZORMsg(valueLine("L3 Cache:", fixed(l3, 0) + " KB"));
    logZORMsg(valueLine("Twinthread:", report::enabledText(cpu.smtOn)));
    logZORMsg(valueLine("Microcode Update Revision:", report::hex8(ucode)));
    logZORMsg(valueLine("Number of Physcial Core(s):", decimal(cores)));
    logZORMsg(valueLine("Number of Logical Core(s):", decimal(threads)));
    logZORMsg(valueLine("Spurline:", report::enabledText(cpu.isTurboEnabled(0, true))));
    logZORMsg(labelLine("Spurline Frequency:"));
    // supportedGen picks where the turbo table comes from: the package's mailbox cache with its
    // three ratio sets, or the cpu's turbo bin rows.
    if (supportedGen)
        showTurboRuns(*this, cpu, *util.mailbox);
    else
        showTurboBins(*this, cpu);
    // This is bit 24 of the platform info word: 0x1000000 shows 1 and 0xFFFFFF shows 0.
    logZORMsg(valueLine("OVOLT_OVRD Supported:", decimal(unsigned(info >> 24 & 1))));
    // This is bit 9 of CAPID4, so 0x200 shows 1.
    logZORMsg(valueLine("OVOLT_OVRD Disabled:", decimal(capid4 >> 9 & 1)));
    logZORMsg(valueLine("Platform ID:", report::hex(platformId)));
    logZORMsg(valueLine("Platform Info:", report::hex16(cpu.platformInfo())));
    logZORMsg(valueLine("Thermal Design Power (TDP):", fixed(tdp, 0) + " W"));
    logZORMsg(valueLine("Power Limit 1 - Long Duration:",
                        report::powerLimitText(cpu.getPL1Enabled(), cpu.getPL1Clamp(), cpu.getPL1(),
                                               cpu.getPL1Time(), "sec")));
    // The short window is kept in milliseconds; its unit says so.
    logZORMsg(valueLine("Power Limit 2 - Short Duration:",
                        report::powerLimitText(cpu.getPL2Enabled(), cpu.getPL2Clamp(), cpu.getPL2(),
                                               cpu.getPL2Time(), "ms")));
    // Levels 1 and 2 are printed whatever value cfgTDPLevelCount holds.
    logZORMsg(valueLine("Config TDP Level Supported:", decimal(cpu.cfgTDPLevelCount)));
    logZORMsg(valueLine("Config TDP Level 1:", configTdpLevel(cpu, CPU::CFG_TDP_LEVEL1)));
    logZORMsg(valueLine("Config TDP Level 2:", configTdpLevel(cpu, CPU::CFG_TDP_LEVEL2)));
    logZORMsg(
        valueLine("Current Config TDP Level:",
                  report::currentConfigTdpText(cpu.getConfigTDPCtrlLevel(), cpu.getConfigTDPCtrlLock())));
    logZORMsg(valueLine("Tprochot:", decimal(cpu.tccTargetTemp()) + " C"));
    logZORMsg(valueLine("TCC Offset:", decimal(cpu.tccTargetOffset())));
    logZORMsg(valueLine("T-Control:", decimal(cpu.tccTargetTControl())));
    // Every CAPID read above goes to capidLines, so the list printed is the one the segment and
    // override bits were taken from.
    for (const std::string& line : report::capidLines(capids)) logZORMsg(line);
    logZORMsg("\n");
}
