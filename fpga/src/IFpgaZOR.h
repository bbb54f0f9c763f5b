#pragma once
// The interface through which the program drives FPGA cards.
#include <cstdint>
#include <string>

#include "FpgaRecords.h"
#include "FpgaResults.h"

namespace FpgaZOR {

class IFpgaZOR {
public:
    virtual int LoadDriver() = 0;
    virtual int UnloadDriver() = 0;
    // *devices becomes a new[] array of *count records, owned by the caller.
    virtual int GetFPGADevices(FPGA_DEVINFO** devices, int* count) = 0;
    // *data becomes a new record, owned by the caller.
    virtual int ReadZORData(const FPGA_DEVINFO& device, FPGA_ZORDATA** data) = 0;
    virtual int ProgramAFU(const FPGA_DEVINFO& device, const std::string& file) = 0;
    virtual int ApplyLoadElements(const FPGA_DEVINFO& device, unsigned a, unsigned b, unsigned c) = 0;
    virtual int GetFmeCSR(const FPGA_DEVINFO& device, uint64_t offset, uint64_t* value) = 0;
    virtual ~IFpgaZOR() = default;
};

}  // namespace FpgaZOR
