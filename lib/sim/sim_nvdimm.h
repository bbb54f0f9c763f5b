#pragma once
// The persistent-memory DIMMs of a simulated server as the NVDIMM driver shows them: one
// NFIT handle file and one device node per DIMM under a root directory, and the DIMM
// firmware's answers to the vendor mailbox commands. Named behaviours of the server's
// faults make a command fail: "nvdimm-ioctl:<op>.<sub>" (the driver refuses the request)
// and "nvdimm-status:<op>.<sub>" (the firmware answers with a non-zero status).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_profile.h"

class SimFaults;
class SimMemory;

class SimNvdimm {
public:
    struct Device {
        unsigned package, controller, channel, slot;
        SimDimm dimm;
        uint32_t handle() const { return package << 12 | controller << 8 | channel << 4 | slot; }
    };

    // memory: live DIMM temperatures and traffic (may be null); faults: may be null.
    SimNvdimm(const SimProfile& profile, std::shared_ptr<SimMemory> memory, SimFaults* faults);

    // Lays out <root>/sys/nmem<n>/nfit/handle and <root>/dev/nmem<n>; false when it cannot.
    bool install(const std::string& root);
    std::string sysfsRoot() const { return root + "/sys/"; }
    std::string devRoot() const { return root + "/dev/"; }
    const std::vector<Device>& devices() const { return devices_; }

    // The driver's vendor-command ioctl on a descriptor of one of the device nodes.
    int ioctl(int fd, unsigned long request, void* arg);

    // The reply bytes of a command for device n, or false for an unknown command.
    bool answer(unsigned n, uint8_t opcode, uint8_t subOpcode, const uint8_t* input, uint32_t inLength,
                uint8_t reply[128]);

private:
    int deviceOf(int fd) const;

    std::vector<Device> devices_;
    std::shared_ptr<SimMemory> memory;
    SimFaults* faults;
    std::string root;
};

// A DIMM temperature word: sign in bit 15, magnitude in 1/16 degree C in bits 13:0.
uint16_t simNvTemperatureWord(double celsius);
