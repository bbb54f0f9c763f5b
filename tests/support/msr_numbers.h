#pragma once
// Addresses of the model-specific registers tests set up or look at on the simulated server.

constexpr unsigned kMperf = 0xE7;
constexpr unsigned kMiscEnable = 0x1A0;
constexpr unsigned kCoreThermStatus = 0x19C;
constexpr unsigned kPkgThermStatus = 0x1B1;
constexpr unsigned kFixedCtr2 = 0x30B;
constexpr unsigned kFixedCtrl = 0x38D;
constexpr unsigned kGlobalCtrl = 0x38F;
constexpr unsigned kEnergyReporting = 0x60F;
constexpr unsigned kPkgEnergy = 0x611;
constexpr unsigned kUncoreRatioLimit = 0x620;
