// Screen mode: the console is redrawn from the top at every sample, under a short
// summary of the system. Everything here goes to the console only, never to a log.
#include <iostream>
#include <string>

#include "console_attributes.h"
#include "cpu.h"
#include "cpuutil.h"
#include "memutil.h"
#include "number_format.h"
#include "osinfo.h"
#include "systemstats.h"
#include "version.h"
#include "zorcli.h"

namespace {

// The label between the bold and normal attribute sequences, so only the label is bold.
std::string bold(const std::string& label) { return kBold + label + kNormal; }

// The brand string without its marks and the word " Core", wherever they stand.
std::string cutBrand(std::string brand) {
    // Each mark is erased wherever it appears; the search resumes at the erase point, so a mark
    // that the erase brings together again is removed too.
    for (const std::string mark : {"$0000%@", "(R)", "(TM)", " Core"})
        for (size_t at = brand.find(mark); at != std::string::npos; at = brand.find(mark, at))
            brand.erase(at, mark.size());
    return brand;
}

// One summary line for package p, ending with a line end; the caller holds the package's lock.
std::string packageLine(unsigned p, CPUUtil& util, MEMUtil* mem) {
    CPU& cpu = *util.cpu();
    std::string line =
        kBold + std::string("CPU") + std::to_string(p) + ": " + kNormal + cutBrand(cpu.branding());
    line += " (0x" + numfmt::hexDigits(cpu.getCPUSignature()) + ") ";
    line += util.getCPUCodeNameShortStr() + (cpu.isSamplePart() ? " ES " : " ");
    // Base frequency in GHz is ratio × bus frequency / 1e9, so ratio 20 with a bus of 100000000
    // gives "2.0GHz".
    line += bold("Freq: ") + numfmt::fixed(cpu.maxNonTurboRatio() * cpu.getBusFrequency() / 1e9, 1) + "GHz ";
    line += bold("Turbo: ") + numfmt::fixed(cpu.maxTurboFrequency() / 1e9, 1) + "GHz ";
    line +=
        bold("#Cores: ") + std::to_string(cpu.coreCount()) + "/" + std::to_string(cpu.threadCount()) + " ";
    line += bold("TDP: ") + numfmt::fixed(cpu.packageTDP(), 0) + "W ";
    line += bold("Max: ") + std::to_string(cpu.tccTargetTemp()) + "C ";
    // Without memory figures for the package, it shows 0 DIMMs.
    line += bold("#DIMMs: ") + std::to_string(mem ? mem->getDimmCount() : 0) + " \n";
    return line;
}

}  // namespace

// Every redraw homes the cursor so the new summary and rows overwrite the old screen from the top.
void ZORCli::showScreenModeHeader() {
    if (!screenMode) return;
    std::string text;
    // The screen is cleared only at the first redraw; after that, homing the cursor is enough.
    if (!m_screenCleared) {
        text += "\033[2J";
        m_screenCleared = true;
    }
    text += "\033[H";
    // With no heading, only the cursor moves, and the rows are drawn from the top.
    if (noHeading) {
        std::cout << text << std::flush;
        return;
    }
    SystemStats* stats = model();
    OSInfo* host = hostInfo();
    // A default host record stands in when there is none, so the host and BIOS fields still print.
    OSInfo none;
    if (!host) host = &none;

    // Memory figures of package 0, read afresh at every redraw; used is total less free.
    MEMUtil* mem0 = stats ? stats->memStats(0) : nullptr;
    // Without package 0's memory figures, all four figures show as 0.
    double totalMB = 0, freeMB = 0, usedMB = 0, percent = 0;
    if (mem0) {
        // The guard holds package 0's lock only while the figures are read and releases it at the
        // end of the block.
        PackageLocks::Guard hold = lockPackage(0);
        // Each figure is divided by 1024 for the MB fields of the last line.
        totalMB = mem0->totalMem()->value / 1024;
        freeMB = mem0->availMem()->value / 1024;
        usedMB = mem0->usedMem()->value / 1024;
        percent = mem0->percentMem();
    }

    text += kBold + std::string("Varno(R) Zorvane ") + zorVersionText() + "\n" + kNormal;
    text += bold("Host: ") + host->hostname() + " (" + host->hostip() + ") " + bold("OS: ") + host->os() +
            " " + bold("Kernel: ") + host->sysname() + " " + host->kernel() + " \n";
    // Packages without CPU figures are skipped; with no model at all, no package lines appear.
    for (unsigned p = 0; stats && p < socketCount; ++p) {
        CPUUtil* util = stats->cpuStats(p);
        if (!util) continue;
        // Each package is locked only for its own line, so at most one package lock is held at a
        // time.
        PackageLocks::Guard hold = lockPackage(p);
        text += packageLine(p, *util, stats->memStats(p));
    }
    text += bold("BIOS: ") + host->biosVersion() + ", " + host->biosDate() + " " + bold("Memory(MB): ") +
            numfmt::fixed(totalMB, 0) + " total, " + numfmt::fixed(freeMB, 0) + " free, " +
            numfmt::fixed(usedMB, 0) + " used (" + numfmt::fixed(percent, 0) + "%)\n";
    // The whole summary goes out in one write and one flush.
    std::cout << text << std::flush;
}
