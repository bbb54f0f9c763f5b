#pragma once
// What a simulated register is: its scope, initial value, which bits software may change,
// which bits clear when written, and optional hooks that give it behaviour.
#include <cstdint>
#include <functional>

class SimServer;

enum class SimSpace : uint32_t { Msr = 1, Pci = 2, Memory = 3 };

// Which logical processors share one copy of an MSR.
enum class SimScope : uint32_t { Thread = 0, Core = 1, Package = 2 };

// The register a hook is called for.
struct SimRegRef {
    SimSpace space = SimSpace::Msr;
    unsigned cpu = 0;  // MSR: the OS processor addressed
    SimScope scope = SimScope::Thread;
    unsigned instance = 0;  // MSR: thread, core or package index the copy belongs to
    uint64_t address = 0;   // MSR number, configuration offset or physical address
    int segment = 0;        // PCI
    unsigned bus = 0, device = 0, function = 0;
};

// Read hook: *value holds the stored value on entry and what the reader sees on return.
// Write hook: *value holds the value about to be stored (after the masks) and may be changed;
// `written` is what software wrote. Returning false fails the access.
using SimReadHook = std::function<bool(SimServer&, const SimRegRef&, uint64_t* value)>;
using SimWriteHook = std::function<bool(SimServer&, const SimRegRef&, uint64_t written, uint64_t* value)>;

struct SimRegisterDef {
    SimRegisterDef() = default;
    SimRegisterDef(SimScope scope, uint64_t initial = 0, uint64_t writeMask = ~0ull,
                   uint64_t reservedMask = 0, uint64_t clearOnOne = 0, uint64_t clearOnZero = 0)
        : scope(scope),
          initial(initial),
          writeMask(writeMask),
          reservedMask(reservedMask),
          clearOnOne(clearOnOne),
          clearOnZero(clearOnZero) {}

    // A package register software can read but not change: identity and address registers.
    static SimRegisterDef packageReadOnly(uint64_t value) {
        return SimRegisterDef(SimScope::Package, value, 0);
    }

    SimScope scope = SimScope::Thread;
    uint64_t initial = 0;
    uint64_t writeMask = ~0ull;  // bits a write changes; the rest are read-only
    uint64_t reservedMask = 0;   // writing a 1 here fails, as a reserved bit faults on hardware
    uint64_t clearOnOne = 0;     // status bits: writing 1 clears, writing 0 keeps
    uint64_t clearOnZero = 0;    // status bits: writing 0 clears, writing 1 keeps
    SimReadHook onRead;
    SimWriteHook onWrite;

    // The value stored after software writes `written` over `old`.
    uint64_t apply(uint64_t old, uint64_t written) const {
        uint64_t plain = writeMask & ~clearOnOne & ~clearOnZero;
        uint64_t v = (old & ~plain) | (written & plain);
        v &= ~(written & clearOnOne);
        v &= ~(~written & clearOnZero);
        return v;
    }
};

// A range of physical memory with behaviour; without hooks it is plain storage.
// Hooks see 1-, 2-, 4- or 8-byte accesses at `address`, value in the low bytes.
using SimWindowRead = std::function<bool(SimServer&, uint64_t address, unsigned size, uint64_t* value)>;
using SimWindowWrite = std::function<bool(SimServer&, uint64_t address, unsigned size, uint64_t value)>;

struct SimWindowDef {
    SimWindowDef(uint64_t size = 4096) : size(size) {}

    uint64_t size;
    SimWindowRead onRead;
    SimWindowWrite onWrite;
};
