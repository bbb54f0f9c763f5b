/*
 * Builds the text of each run line from samples already taken: a prefix, an underscore, the
 * package number, a colon and the tag, then fields separated by commas, ending with a newline.
 */
#include "run_line_format.h"

#include "cpusamples.h"
#include "memsamples.h"
#include "number_format.h"
#include "zorcli.h"

namespace runline {

namespace {

// lineStart("CPU", 2, "[T]") gives "CPU_2: [T]", so the caller's tag follows the colon and a
// space.
std::string lineStart(const char* prefix, unsigned n, const std::string& tag) {
    return std::string(prefix) + "_" + numfmt::decimal(n) + ": " + tag;
}

}  // namespace

std::string devicePrefix(int dev) {
    switch (dev) {
    case DEVICE_CPU: return "CPU";
    case DEVICE_MEM: return "MEM";
    case DEVICE_FPGA: return "FPGA";
    default: return "";
    }
}

std::string cpuData(unsigned n, const std::string& tag, const CPUExtSamples& ext, double uncoreFreqHz,
                    double uncoreVolt, bool withUncoreVolt) {
    // Utilization passes through utilizationShown before it prints with two decimals.
    const double util = utilizationShown(ext.avgUtilization);
    // Frequencies arrive in Hz and show as whole MHz, so 2400000000 prints as 2400. Power shows
    // one decimal and voltage three.
    std::string line =
        lineStart("CPU", n, tag) + " CFreq=" + numfmt::fixed(ext.avgFrequency / 1000000.0, 0) +
        ", UFreq=" + numfmt::fixed(uncoreFreqHz / 1000000.0, 0) + ", Util=" + numfmt::fixed(util, 2) +
        ", IPC=" + numfmt::fixed(ext.avgIpc, 2) + ", Temp=" + numfmt::decimal(ext.temperature.value) +
        ", DTS=" + numfmt::decimal(ext.dts.value) + ", Power=" + numfmt::fixed(ext.pkgEnergy.rate, 1) +
        ", Volt=" + numfmt::fixed(ext.avgVoltage, 3);
    if (withUncoreVolt) line += ", UVolt=" + numfmt::fixed(uncoreVolt, 3);
    return line + "\n";
}

std::string memData(unsigned n, const std::string& tag, const MEMExtSamples& ext, unsigned dimmTemp) {
    // DRAM power shows two decimals, and the read and write bandwidths one each.
    return lineStart("MEM", n, tag) + " Power=" + numfmt::fixed(ext.dramPower.rate, 2) +
           ", Temp=" + numfmt::decimal(dimmTemp) + ", Read=" + numfmt::fixed(ext.readBw, 1) +
           ", Write=" + numfmt::fixed(ext.writeBw, 1) + "\n";
}

std::string fpgaData(unsigned n, const std::string& tag, unsigned power, unsigned temperature) {
    return lineStart("FPGA", n, tag) + " Power=" + numfmt::decimal(power) +
           ", Temp=" + numfmt::decimal(temperature) + "\n";
}

}  // namespace runline
