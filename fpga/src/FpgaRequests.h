#pragma once
// The FPGA driver's device requests, their payloads, and the bitstream file header.
// Every request number carries size 8 whatever the payload, as the driver defines them.
#include <cstdint>
#include <linux/ioctl.h>

namespace FpgaZOR {

constexpr unsigned long FPGA_IOCTL_PROGRAM = _IOW('f', 0, uint64_t);
constexpr unsigned long FPGA_IOCTL_LOAD_ELEMENTS = _IOW('f', 1, uint64_t);
constexpr unsigned long FPGA_IOCTL_TELEMETRY = _IOR('f', 2, uint64_t);
constexpr unsigned long FPGA_IOCTL_DEVINFO = _IOR('f', 3, uint64_t);
constexpr unsigned long FPGA_IOCTL_FME_CSR = _IOWR('f', 4, uint64_t);
static_assert(FPGA_IOCTL_PROGRAM == 0x40086600 && FPGA_IOCTL_LOAD_ELEMENTS == 0x40086601 &&
                  FPGA_IOCTL_TELEMETRY == 0x80086602 && FPGA_IOCTL_DEVINFO == 0x80086603 &&
                  FPGA_IOCTL_FME_CSR == 0xC0086604,
              "driver request numbers");

struct fpga_program_t {
    uint64_t address;  // first byte of the bitstream body
    uint64_t length;   // body length in bytes
};
struct fpga_load_elements_t {
    uint32_t a;
    uint32_t b;
    uint32_t c;
};
struct fpga_telemetry_t {
    uint64_t power;
    uint64_t temperature;
};
struct fpga_devinfo_t {
    uint32_t words[5];
};
struct fpga_fme_csr_t {
    uint64_t offset;  // in
    uint64_t value;   // out
};
static_assert(sizeof(fpga_program_t) == 16 && sizeof(fpga_load_elements_t) == 12 &&
                  sizeof(fpga_telemetry_t) == 16 && sizeof(fpga_devinfo_t) == 20 &&
                  sizeof(fpga_fme_csr_t) == 16,
              "driver payload layouts");

// Bitstream file: magic (4 bytes), two interface identifiers (8 bytes each), then the body.
constexpr uint32_t GBS_MAGIC = 0x1D1F8680u;
constexpr unsigned GBS_HEADER_SIZE = 20;
// FME registers read by the compatibility check.
constexpr uint64_t FME_REG_HEADER = 0x60;
constexpr uint64_t FME_REG_INTERFACE_ID_L = 0x50A8;
constexpr uint64_t FME_REG_INTERFACE_ID_H = 0x50B0;

}  // namespace FpgaZOR
