#pragma once
// The records the FPGA device layer hands to its callers.
#include <cstdint>
#include <string>

namespace FpgaZOR {

// One card: the five words of its device-info request and its node path.
struct FPGA_DEVINFO {
    uint32_t info[5] = {0, 0, 0, 0, 0};
    std::string devicePath;
};

// One telemetry reading; allocated by ReadZORData, deleted by the caller.
struct FPGA_ZORDATA {
    uint64_t temperature = 0;
    uint64_t power = 0;
};

}  // namespace FpgaZOR
