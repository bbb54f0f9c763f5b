#pragma once
// The FPGA device layer: driver module, card discovery, bitstream check and programming,
// load elements, telemetry and FME registers. Holds no card state: every operation runs
// its commands or opens the card's node, issues its request and closes the node again.
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "IFpgaPlatform.h"
#include "IFpgaZOR.h"

namespace FpgaZOR {

class FpgaZORImpl : public IFpgaZOR {
public:
    FpgaZORImpl();  // on the build's platform
    explicit FpgaZORImpl(std::shared_ptr<IFpgaPlatform> platform);

    int LoadDriver() override;
    int UnloadDriver() override;
    int GetFPGADevices(FPGA_DEVINFO** devices, int* count) override;
    int ReadZORData(const FPGA_DEVINFO& device, FPGA_ZORDATA** data) override;
    int ProgramAFU(const FPGA_DEVINFO& device, const std::string& file) override;
    int ApplyLoadElements(const FPGA_DEVINFO& device, unsigned a, unsigned b, unsigned c) override;
    int GetFmeCSR(const FPGA_DEVINFO& device, uint64_t offset, uint64_t* value) override;

    // Reads the header from the stream's current position: 1 compatible, 0 not, negative on error.
    int IsGBSCompatible(const FPGA_DEVINFO& device, std::istream& file);

private:
    std::vector<std::string> listDevices();
    // Opens the node, issues one request and closes the node again: false when the node
    // cannot be opened, else *result is the request's raw result and *error its errno.
    bool deviceRequest(const std::string& path, unsigned long number, void* payload, int* result, int* error);
    int programBody(const std::string& path, const std::vector<char>& body);

    std::shared_ptr<IFpgaPlatform> m_platform;
};

}  // namespace FpgaZOR
