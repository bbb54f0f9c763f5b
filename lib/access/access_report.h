#pragma once
// The failure reports of the hardware access, one per access mechanism, shared by the real
// side (lib/linux) and the simulated side (lib/sim): each names what was reached - the MSR
// and its processor, the PCI function and offset, the physical address - followed by the
// system's error text, as one line on standard error written in one call, so that reports
// of threads that sample at the same time never interleave.
#include <cstdint>

namespace accessreport {

enum class Direction { Read, Write };
// The step of an access that failed.
enum class Step {
    Open,      // the device of the processor or the function's file
    Device,    // the PCI function does not exist
    Seek,      // the position is out of the device's range
    Length,    // a transfer of no bytes (not fatal)
    Map,       // the mapping of physical memory
    Transfer,  // the read or the write itself
};

// "rdmsr: read error (MSR 0x1a0, processor 3): Input/output error"; with debug also the
// register alone on standard output, as the MSR tools print it.
void msr(Direction dir, Step step, unsigned cpu, unsigned msr, int error, bool debug);
// "readpci: read error (PCI 0000:7f:1e.3, offset 0x8c): Input/output error"
void pci(Direction dir, Step step, int segment, unsigned bus, unsigned device, unsigned function,
         unsigned offset, int error);
// "readmemory: read error (address 0x7ffffe, 4 bytes): Input/output error"
void memory(Direction dir, Step step, uint64_t address, int size, int error);
// "map io addr 0x8000000000000000 error. (offset 0x10, 4 bytes): Cannot allocate memory"
void ioWindow(uint64_t base, int offset, int size, int error);

}  // namespace accessreport
