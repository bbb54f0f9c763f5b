#pragma once
// The failure reports of the hardware access, one per access mechanism, shared by the real
// side (lib/linux) and the simulated side (lib/sim): each names what was reached - the MSR
// and its processor, the PCI function and offset, the physical address - followed by the
// system's error text, as one line on standard error written in one call, so that reports
// of threads that sample at the same time never interleave.
//
// An access (its operation and the place its line names) that fails again and again - a
// register read on every sample - is said once, when it starts failing, and once more when
// it works again: "<the failure's words> recovered (<place>)". Every line also goes to the
// sink, where the front end keeps its message log.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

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

// Receives every report line (newline included) after standard error, one call per line
// and one caller at a time. A plain function and its context: the library never calls up
// into the program that installs it.
using Sink = void (*)(void* context, const std::string& line);
// Installs the sink of this context in place of any other.
void setSink(Sink sink, void* context);
// Removes the sink if it is still the one of this context; returns once no call of it runs.
void clearSink(void* context);

// The reports of one hardware access object: which of its accesses are failing now.
class Reporter {
public:
    // "rdmsr: read error (MSR 0x1a0, processor 3): Input/output error"; with debug also the
    // register alone on standard output, as the MSR tools print it.
    void msr(Direction dir, Step step, unsigned cpu, unsigned msr, int error, bool debug);
    // "readpci: read error (PCI 0000:7f:1e.3, offset 0x8c): Input/output error"
    void pci(Direction dir, Step step, int segment, unsigned bus, unsigned device, unsigned function,
             unsigned offset, int error);
    // "readmemory: read error (address 0x7ffffe, 4 bytes): Input/output error". A length
    // error is the caller's request, not the platform's: said once, it has no recovery.
    void memory(Direction dir, Step step, uint64_t address, int size, int error);
    // "map io addr 0x8000000000000000 error. (offset 0x10, 4 bytes): Cannot allocate memory"
    void ioWindow(uint64_t base, int offset, int size, int error);

    // The same accesses when they succeed. While nothing is failing they cost one atomic load.
    void msrWorked(Direction dir, unsigned cpu, unsigned msr) {
        if (anyFailing()) worked(msrKey(dir, cpu, msr));
    }
    void pciWorked(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                   unsigned offset) {
        if (anyFailing()) worked(pciKey(dir, segment, bus, device, function, offset));
    }
    void memoryWorked(Direction dir, uint64_t address, int size) {
        if (anyFailing()) worked(memoryKey(dir, Step::Transfer, address, size));
    }
    void ioWindowWorked(uint64_t base, int offset, int size) {
        if (anyFailing()) worked(ioWindowKey(base, offset, size));
    }

private:
    // What an access does: the mechanism and the direction. The step that failed is not part
    // of it: an access that fails at another step is still the same failing access.
    enum class Operation {
        MsrRead,
        MsrWrite,
        PciRead,
        PciWrite,
        MemoryRead,
        MemoryWrite,
        MemoryLength,
        IoWindow
    };
    // An access: what it does and the numbers of the place its line names.
    struct Key {
        Operation operation;
        uint64_t place[3];
        bool operator<(const Key& other) const;
    };
    static Operation directed(Direction dir, Operation read, Operation write);
    static Key msrKey(Direction dir, unsigned cpu, unsigned msr);
    static Key pciKey(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                      unsigned offset);
    static Key memoryKey(Direction dir, Step step, uint64_t address, int size);
    static Key ioWindowKey(uint64_t base, int offset, int size);

    bool anyFailing() const { return failingCount.load(std::memory_order_acquire) != 0; }
    // Says the failure and returns true when the access was working until now.
    bool failed(const Key& key, const char* what, int error, const char* where);
    void worked(const Key& key);

    std::mutex lock;
    std::map<Key, std::string> failing;   // each failing access with its recovery line
    std::atomic<size_t> failingCount{0};  // of those, the ones that can work again
};

}  // namespace accessreport
