#pragma once
// Where the DIMM and channel registers of a memory controller live, one row per generation
// that has them. Corvath reaches them as PCI configuration registers of six channel
// functions; Nordale and Quorvel in a window per controller whose base comes from a BAR
// register, channel 1 lying a fixed stride above channel 0.
#include <cstdint>

enum class MemRegAccess { Pci, Mmio };

struct MemRegLayout {
    const char* name;
    MemRegAccess access;
    // Corvath: the (device, function) of each channel, controller-major.
    struct {
        uint32_t device, function;
    } channelFunctions[6];
    // Nordale, Quorvel: controller c's BAR register is at (0, 1, barOffset + 4c) on bus 0.
    uint32_t barOffset;
    uint32_t channelStride;
    // Per slot 0 / 1: MTR, temperature status, temperature threshold (MEM_REGS 0 to 2).
    uint32_t slotOffsets[3][2];
    // Box control, control 0-3, counter 0-3 (MEM_REGS 3 to 11).
    uint32_t channelOffsets[9];
    // The event word of control 0-3: reads, writes, persistent reads, persistent writes.
    uint32_t counterEvents[4];
};

// The layout of the signature's generation (processorGenerationOf), or null when it has none.
const MemRegLayout* memRegLayoutOf(uint32_t signature);

// The register that selects the controllers' MMIO base (bits 31:0 << 23).
constexpr uint32_t kMmioBaseOffset = 0xD0;
// Writes of the counter programming: box control values around the control registers.
constexpr uint32_t kPmonBoxBase = 0x30000;
constexpr uint32_t kPmonBoxFreeze = 0x100;
constexpr uint32_t kPmonBoxReset = 0x102;
constexpr uint32_t kPmonControlArm = 0x400000;
// The MXB temperature register in each MXB channel function.
constexpr uint32_t kMxbTempOffset = 0x808;
constexpr uint32_t kDramEnergyMsr = 0x619;
