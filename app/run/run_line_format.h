#pragma once
// The text of the run lines, from values already sampled: kept apart from the sampling so
// the exact formats can be checked against fixed samples.
#include <cstdint>
#include <string>

struct CPUExtSamples;
struct MEMExtSamples;

namespace runline {

// "CPU", "MEM", "FPGA", or empty for any other kind.
std::string devicePrefix(int dev);

// The package's processor line; uncoreVolt is shown only with withUncoreVolt.
std::string cpuData(unsigned n, const std::string& tag, const CPUExtSamples& ext, double uncoreFreqHz,
                    double uncoreVolt, bool withUncoreVolt);
std::string memData(unsigned n, const std::string& tag, const MEMExtSamples& ext, unsigned dimmTemp);
std::string fpgaData(unsigned n, const std::string& tag, unsigned power, unsigned temperature);

}  // namespace runline
