#pragma once
// Facts of the simulated chipset that tests and other simulated parts share.
#include <cstdint>

struct SimProfile;

namespace SimChipset {

// The hub's thermal window (below 4 GiB, 4 KiB aligned) and its register offsets.
constexpr uint64_t kThermalBase = 0xFE110000ull;
constexpr unsigned kTemperature = 0x00;
constexpr unsigned kSensorEnable = 0x08;
constexpr unsigned kCatastrophicTrip = 0x10;
constexpr unsigned kAlertHigh = 0x14;
constexpr unsigned kAlertLow = 0x18;
constexpr unsigned kHotLevel = 0x60;
constexpr unsigned kAlertStatus = 0x80;

// PCI segment of a package's uncore devices: its own when each package has its own MMCFG window.
int uncoreSegment(const SimProfile& profile, unsigned pkg);
// Uncore bus number i of a package as the processor reports it.
unsigned uncoreBus(const SimProfile& profile, unsigned pkg, unsigned i);

}  // namespace SimChipset
