/*
 * Wraps another IMSR and answers PCI configuration reads and physical memory reads from the pci
 * and memory maps before falling back to the inner device. It appends an Access to log for MSR
 * reads, PCI reads and writes, and memory reads and writes; MSR writes, I/O memory and setDebug go
 * straight to the inner device unlogged. Both readMemory forms reduce to one physical address, the
 * bus/device form through mmcfg, so scripted keys and logged addresses share one space. A test
 * fills the maps, calls clearLog, runs the code under test, then filters log with of.
 */
#pragma once
// Hardware access over another one (the simulated server's) that answers chosen PCI
// dwords and physical dwords with scripted values and records every transfer, so a test
// can set up a register pattern and see exactly what the code read and wrote.
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "imsr.h"

class ScriptedMSR : public IMSR {
public:
    struct Access {
        enum Kind { PciRead, PciWrite, MemRead, MemWrite, MsrRead } kind;
        int segment;
        unsigned bus, device, function, offset;
        uint64_t address;  // physical, for memory transfers
        unsigned size;
        uint64_t value;
    };
    using PciKey = std::tuple<int, unsigned, unsigned, unsigned, unsigned>;

    explicit ScriptedMSR(IMSR* inner) : inner(inner) {}

    // Scripted values. With memoryScriptedOnly, reads of other physical addresses fail and
    // physical writes are only recorded.
    std::map<PciKey, uint32_t> pci;
    std::map<uint64_t, uint32_t> memory;
    bool memoryScriptedOnly = false;
    std::vector<Access> log;

    void clearLog() { log.clear(); }
    // Returns copies of the matching entries in log order.
    std::vector<Access> of(Access::Kind kind) const {
        std::vector<Access> out;
        for (const Access& a : log)
            if (a.kind == kind) out.push_back(a);
        return out;
    }

    bool read(unsigned cpu, unsigned msr, unsigned* value) override {
        // The register number goes in the offset field and the processor in the address field,
        // with size 8: read(3, 0x1a0) logs offset 0x1a0 and address 3.
        log.push_back({Access::MsrRead, 0, 0, 0, 0, msr, cpu, 8, 0});
        return inner->read(cpu, msr, value);
    }
    bool write(unsigned cpu, unsigned msr, unsigned* value) override { return inner->write(cpu, msr, value); }
    bool readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) override {
        log.push_back({Access::PciRead, segment, in->bus, in->device, in->function, in->offset, 0, 4, 0});
        // Keys are ordered segment, bus, device, function, offset; a miss goes to the inner
        // device.
        auto it = pci.find(PciKey{segment, in->bus, in->device, in->function, in->offset});
        if (it != pci.end()) {
            *out = it->second;
            return true;
        }
        return inner->readPci(segment, in, out);
    }
    bool writePci(int segment, _WRITE_PCI_INBUFFER* in) override {
        log.push_back(
            {Access::PciWrite, segment, in->bus, in->device, in->function, in->offset, 0, 4, in->value});
        return inner->writePci(segment, in);
    }
    bool readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                    unsigned* out) override {
        return readAt(mmcfg(base, bus, device, function, offset), size, out);
    }
    bool readMemory(unsigned* address, int size, unsigned* out) override {
        return readAt(join(address), size, out);
    }
    bool readIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                      unsigned* out) override {
        return inner->readIoMemory(base, bus, device, function, offset, size, out);
    }
    bool writeMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                     unsigned* in) override {
        log.push_back({Access::MemWrite, 0, 0, 0, 0, 0, mmcfg(base, bus, device, function, offset),
                       unsigned(size), *in});
        // With memoryScriptedOnly the write is logged and reported as done without reaching the
        // inner device; the memory map is not updated.
        return memoryScriptedOnly || inner->writeMemory(base, bus, device, function, offset, size, in);
    }
    bool writeMemory(unsigned* address, int size, unsigned* in) override {
        log.push_back({Access::MemWrite, 0, 0, 0, 0, 0, join(address), unsigned(size), *in});
        return memoryScriptedOnly || inner->writeMemory(address, size, in);
    }
    bool writeIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                       unsigned* in) override {
        return inner->writeIoMemory(base, bus, device, function, offset, size, in);
    }
    void setDebug(bool on) override { inner->setDebug(on); }

private:
    // words[0] is the low half: {0x1000, 0x1} gives 0x100001000.
    static uint64_t join(const unsigned* words) { return uint64_t{words[1]} << 32 | words[0]; }
    static uint64_t mmcfg(const unsigned* base, int bus, int device, int function, int offset) {
        // Bus at bit 20, device at 15, function at 12: base 0x80000000, bus 1, device 2, function
        // 3, offset 0x10 gives 0x80113010.
        return join(base) +
               (uint64_t(bus) << 20 | uint64_t(device) << 15 | uint64_t(function) << 12 | uint64_t(offset));
    }
    bool readAt(uint64_t address, int size, unsigned* out) {
        log.push_back({Access::MemRead, 0, 0, 0, 0, 0, address, unsigned(size), 0});
        auto it = memory.find(address);
        if (it != memory.end()) {
            out[0] = it->second;
            // Only the low address must be scripted for a hit; an 8-byte read takes its upper
            // dword from address + 4, or 0 if that is unscripted.
            if (size == 8) {
                auto hi = memory.find(address + 4);
                out[1] = hi != memory.end() ? hi->second : 0;
            }
            return true;
        }
        if (memoryScriptedOnly) return false;
        // Unscripted reads from either form reach the inner device through its flat-address form,
        // with the address split back into low and high words.
        unsigned words[2] = {unsigned(address), unsigned(address >> 32)};
        return inner->readMemory(words, size, out);
    }

    IMSR* inner;
};
