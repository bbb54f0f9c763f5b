#include "run_line_format.h"

#include <iomanip>
#include <sstream>

#include "cpusamples.h"
#include "memsamples.h"
#include "zorcli.h"

namespace runline {

namespace {

// A snapshot's figures are over the last second, so a near-full load shows as full.
constexpr double kUtilShownFull = 99.0;

std::ostringstream lineStart(const char* prefix, unsigned n, const std::string& tag) {
    std::ostringstream line;
    line << prefix << "_" << n << ": " << tag;
    return line;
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
    std::ostringstream line = lineStart("CPU", n, tag);
    double util = ext.avgUtilization > kUtilShownFull ? 100.0 : ext.avgUtilization;
    line << std::fixed << std::setprecision(0) << " CFreq=" << ext.avgFrequency / 1000000.0
         << ", UFreq=" << uncoreFreqHz / 1000000.0 << std::setprecision(2) << ", Util=" << util
         << ", IPC=" << ext.avgIpc << ", Temp=" << ext.temperature.value << ", DTS=" << ext.dts.value
         << std::setprecision(1) << ", Power=" << ext.pkgEnergy.rate << std::setprecision(3)
         << ", Volt=" << ext.avgVoltage;
    if (withUncoreVolt) line << ", UVolt=" << uncoreVolt;
    line << "\n";
    return line.str();
}

std::string memData(unsigned n, const std::string& tag, const MEMExtSamples& ext, unsigned dimmTemp) {
    std::ostringstream line = lineStart("MEM", n, tag);
    line << std::fixed << std::setprecision(2) << " Power=" << ext.dramPower.rate << ", Temp=" << dimmTemp
         << std::setprecision(1) << ", Read=" << ext.readBw << ", Write=" << ext.writeBw << "\n";
    return line.str();
}

std::string fpgaData(unsigned n, const std::string& tag, unsigned power, unsigned temperature) {
    std::ostringstream line = lineStart("FPGA", n, tag);
    line << " Power=" << power << ", Temp=" << temperature << "\n";
    return line.str();
}

}  // namespace runline
