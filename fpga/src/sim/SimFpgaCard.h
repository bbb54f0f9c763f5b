#pragma once
// Description of the simulated FPGA cards and their driver module: plain records, so a
// server profile can carry them.
#include <cstdint>
#include <vector>

namespace FpgaZOR {

struct SimFpgaCard {
    uint32_t info[5];         // the device-info words
    uint64_t fmeHeader;       // FME register 0x60
    uint64_t interfaceId[2];  // FME registers 0x50A8 and 0x50B0
    unsigned idlePower;       // watts with the load elements at zero
    unsigned fullPower;       // watts at the full-power load elements
    unsigned idleTemp;        // degrees Celsius, steady state when idle
    unsigned fullTemp;        // degrees Celsius, steady state at full power
    double timeConstant;      // seconds for the temperature to close 63 % of a step
    bool refusesBitstream;    // the program request fails with EIO
};

struct SimFpgaSetup {
    bool driverPresent = true;  // the module file can be inserted
    bool driverLoaded = false;  // the module is in already
    std::vector<SimFpgaCard> cards;
};

// A plausible card; index n gets node /dev/fpgan and its own device-info word 2.
SimFpgaCard defaultSimFpgaCard(unsigned index);

}  // namespace FpgaZOR
