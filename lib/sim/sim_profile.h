#pragma once
// One simulated server described as data: identity, topology, caches, ratios, power and
// thermal facts, capability registers, memory, chipset and FPGA cards. Register populators
// turn these facts into register contents; nothing here knows register layouts.
#include <cstdint>
#include <string>
#include <vector>

// The most logical processors a server may have: the affinity masks hold 1024.
constexpr unsigned kSimMaxLogical = 1024;

struct SimCacheLevel {
    unsigned level = 1;
    unsigned type = 1;  // 1 data, 2 instruction, 3 unified
    unsigned ways = 8;
    unsigned lineSize = 64;
    unsigned sets = 64;
    bool perPackage = false;  // shared by the whole package, else by one core's threads
    unsigned sizeBytes() const { return ways * lineSize * sets; }
};

struct SimDimm {
    unsigned controller = 0;
    unsigned channel = 0;
    unsigned slot = 0;
    unsigned sizeGiB = 16;
    double temperature = 35.0;  // degrees C when idle
    bool persistent = false;
};

struct SimFpgaCard {
    unsigned package = 0;
    unsigned bus = 0;
    double temperature = 45.0;
    double power = 25.0;  // watts when idle
};

struct SimProfile {
    std::string name;

    // Identity
    std::string vendor = "GenuineVarno";
    std::string brand;
    uint32_t signature = 0;          // leaf 1 EAX: ext family, ext model, family, model, stepping
    bool engineeringSample = false;  // a pre-production part (platform information bit 27)
    // The overclocking configuration offers voltage offsets per core (else package-wide only).
    bool perCoreVoltage = true;

    // Topology. Logical processors are numbered as Linux numbers a real server: thread slot 0
    // of every core of every package first (package-major), then slot 1, and so on.
    unsigned packages = 1;
    unsigned coresPerPackage = 1;
    unsigned threadsPerCore = 1;
    bool adaptive = false;  // cores and slots follow the machine's processor count

    std::vector<SimCacheLevel> caches;

    // Ratios, in multiples of the 100 MHz reference clock
    unsigned minRatio = 8;
    unsigned efficiencyRatio = 10;
    unsigned baseRatio = 20;
    bool turboAvailable = true;
    std::vector<unsigned> turboActiveCores;  // bucket i holds up to turboActiveCores[i] active cores
    std::vector<unsigned> turboSse;          // ratio per bucket, per instruction type
    std::vector<unsigned> turboAvx2;
    std::vector<unsigned> turboAvx512;
    unsigned uncoreMinRatio = 12;
    unsigned uncoreMaxRatio = 24;

    // Power (watts, seconds)
    double tdpWatts = 150;
    double pl1Watts = 150;
    double pl2Watts = 180;
    double pl1TimeSeconds = 1;
    double pl2TimeSeconds = 0.01;
    double dramTdpWatts = 40;
    double idlePowerWatts = 40;
    double powerPerBusyCoreWatts = 5;

    // Thermal (degrees C)
    unsigned tjMax = 100;
    unsigned tccOffset = 0;
    double idleTemperature = 38;
    double loadTemperature = 75;
    double thermalTimeConstantSeconds = 8;

    // Capability registers CAPID0..CAPID9 of every package (segment, wayness, ...)
    std::vector<uint32_t> capid;
    // Per package: the six uncore bus numbers.
    std::vector<std::vector<unsigned>> busNumbers;
    // Memory-mapped configuration window base per PCI segment.
    std::vector<uint64_t> mmcfgBase;

    // Memory, per package: controllers x channels x slots; DIMMs repeat on every package.
    unsigned memControllers = 2;
    unsigned channelsPerController = 3;
    unsigned slotsPerChannel = 2;
    std::vector<SimDimm> dimms;

    // Platform controller hub
    std::string chipsetName;
    uint32_t chipsetDeviceId = 0;
    double chipsetTemperature = 48;

    std::vector<SimFpgaCard> fpgaCards;

    bool physicalMemoryDriver = true;  // the companion physical-memory driver node is present

    // Topology arithmetic
    unsigned logicalCount() const { return packages * coresPerPackage * threadsPerCore; }
    unsigned coreCount() const { return packages * coresPerPackage; }
    unsigned osNumber(unsigned pkg, unsigned core, unsigned thread) const;
    // False when os is not a processor of this server.
    bool locate(unsigned os, unsigned* pkg, unsigned* core, unsigned* thread) const;
    unsigned smtShift() const;
    unsigned packageShift() const;
    uint32_t x2apicId(unsigned os) const;
    // Fill cores and slots from the machine's processor count (adaptive profiles).
    void adaptTo(unsigned machineCpus);
    // What is left after `seconds` of a temperature's distance from its steady state: 1 at
    // once, falling with the thermal time constant; nothing when that is 0, a temperature that
    // follows the load at once.
    double thermalShareLeft(double seconds) const;
};

// Bits needed to number n items (0 for n <= 1).
unsigned simIdWidth(unsigned n);
