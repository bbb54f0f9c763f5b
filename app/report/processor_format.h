#pragma once
// Value forms of the inventory's processor section that carry more than one number:
// the CPU ID line, the per-core turbo runs, the turbo ratio bins, the power limits, the
// configurable TDP levels and the capability registers.
#include <cstdint>
#include <string>
#include <vector>

namespace report {

// "0x00050657 (Family 6 Model 55h Stepping 7)".
std::string cpuIdText(uint32_t signature, uint32_t family, uint32_t model, uint32_t stepping);

// One value line per run of consecutive cores with equal fused frequency (MHz), in core
// order: "   a - b Cores (Fused/Resolved):" with the run's fused frequency and the
// resolved frequency of its first core. resolved is indexed like fused.
std::vector<std::string> turboRunLines(const std::vector<unsigned>& fused,
                                       const std::vector<unsigned>& resolved);

// The turbo ratio bins (bin 1 first) as the pieces the report hands on one at a time:
// "01C:25X", ", ", "\n" and the 22-character indentation of a continued row.
std::vector<std::string> turboBinPieces(const std::vector<double>& ratios);

// "Enabled, Clamp ON , Power = 150 W, Time = 1.00 sec".
std::string powerLimitText(uint32_t enabled, uint32_t clamp, double watts, double time,
                           const std::string& unit);

// "127.5 W (75.0 W - 153.0 W), 2200 MHz".
std::string configTdpLevelText(double tdp, double minimum, double maximum, double mhz);

// "Nominal [Locked]" / "Nominal [Unlocked]" at level 0, "NominalLevel 2" otherwise.
std::string currentConfigTdpText(uint32_t level, bool locked);

// "CAPID<k>:" value lines, one per register given.
std::vector<std::string> capidLines(const std::vector<uint32_t>& capids);

}  // namespace report
