#pragma once
// The groups of the monitor filter mask (-filter) that the row builders test.
#include <cstdint>

enum MonFilter : uint32_t {
    MON_F_FREQ = 0x1,       // frequency, utilisation, IPC
    MON_F_POWER = 0x2,      // power and voltages
    MON_F_THERMAL = 0x4,    // temperatures, thermal status and margin
    MON_F_CSTATE = 0x8,     // C-state residencies
    MON_F_MEM_TEMP = 0x10,  // memory temperature, power and events
    MON_F_MEM_BW = 0x20,    // memory bandwidth
    MON_F_NVDIMM = 0x40,    // persistent-memory columns
    MON_F_HUB = 0x80,       // the chipset row
    MON_F_FPGA = 0x100,     // the FPGA rows
    MON_F_CPU_ROWS = 0xF,   // any of these: processor rows
    MON_F_MEM_ROWS = 0x70,  // any of these: memory rows
};
