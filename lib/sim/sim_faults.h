#pragma once
// Faults injected into the simulated server, per register and per device, plus named
// behaviours that later register semantics ask for (a mailbox that stays busy, an ioctl that
// fails). Set by tests directly or, for whole runs, from ZOR_SIM_FAULTS:
//
//   msr-read:0x1a2         reading MSR 0x1A2 fails on every processor
//   msr-write:0x199@3      writing MSR 0x199 fails on processor 3
//   msr-device:2           processor 2's MSR device is missing (no register of it can be reached)
//   pci-read:0:1e:3.0      configuration reads of segment 0, bus 0x1e, device 3, function 0 fail
//   pci-write:0:1e:3.0     configuration writes there fail
//   pci-device:0:1e:3.0    that function is missing
//   device:mem             a named device is missing: "mem" or "zorsys"
//   mailbox-busy           the overclocking mailbox stays busy
//   nvdimm-ioctl:8.0       the persistent-memory DIMM command 8.0 (decimal) fails as a request
//   nvdimm-status:8.3      ... or is refused by the DIMM's firmware
//   oc-voltage:2@0.3       overclocking-mailbox voltage writes of domain 2 by core 3 of
//                          package 0 are refused (core 0 is also the package form, which
//                          the package's first thread writes)
//   oc-voltage:0@0.3=10    the same, only for the offset 10 (all numbers decimal)
//   access-init            the hardware access does not initialise (the library's init fails)
//   rt-priority            the real-time scheduling policies are refused (no right to them)
//
// Entries are separated by commas or white space; numbers of registers, buses, devices and
// functions are hex (0x optional), the others decimal. Each number is written whole, without
// a sign, and names something that can be: an MSR address of 32 bits, a processor number
// below 2^31, a segment up to 0xffff, a bus up to 0xff, a device up to 0x1f, a function up to
// 7. parse refuses any other word. The process's server, before anything runs, also refuses a
// word that names a processor, a package's core or a PCI function it lacks (sim_fault_fit.h):
// its fault could never fire.
//
// The register and configuration words (msr-read, msr-write, pci-read, pci-write) take a
// suffix /N, N decimal: the first N accesses the word matches pass, every later one fails.
//
//   msr-write:0x1a0@0/1    the first write of MSR 0x1A0 on processor 0 passes (the run sets
//                          turbo), the next (its restore) and all later ones fail
//   pci-read:0:1e:3.0/20   the first 20 configuration reads of that function pass
//
// A word counts the accesses that reach its register or function (not those of a missing
// device), whether another word fails them or not, under one lock, so the threads of a
// process share one count. A forked process goes on counting from the count at the fork in a
// copy of its own, unseen by its parent; zor's load children reach no register, so a run's
// count is its main process's.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SimFaults {
public:
    // What a parsed word names on the server, with the word as typed, to refuse it when the
    // server lacks that.
    struct Named {
        enum class Kind { Processor, Core, PciFunction };
        Kind kind = Kind::Processor;
        std::string word;
        unsigned cpu = 0;            // Processor
        unsigned pkg = 0, core = 0;  // Core: core `core` of package `pkg`
        int segment = 0;             // PciFunction
        unsigned bus = 0, device = 0, function = 0;
    };

    bool parse(const std::string& text, std::string* error);
    void clear();
    // The hardware the words parsed so far name (the calls below name none).
    std::vector<Named> named() const;
    // The refusal of a word that cannot be honoured, as typed.
    static std::string badFault(const std::string& word);

    // passes: the accesses the fault lets through before it fails every later one.
    void failMsrRead(unsigned msr, int cpu = -1, uint64_t passes = 0);
    void failMsrWrite(unsigned msr, int cpu = -1, uint64_t passes = 0);
    void removeMsrDevice(unsigned cpu);
    void failPciRead(int segment, unsigned bus, unsigned device, unsigned function, uint64_t passes = 0);
    void failPciWrite(int segment, unsigned bus, unsigned device, unsigned function, uint64_t passes = 0);
    void removePciDevice(int segment, unsigned bus, unsigned device, unsigned function);
    void removeDevice(const std::string& name);
    // Voltage writes of a domain by one core of a package: at every offset (offset < 0) or
    // only at that 11-bit offset.
    void refuseVoltage(unsigned pkg, unsigned core, unsigned domain, int offset = -1);
    void set(const std::string& behaviour);

    // One access each: a counted fault counts it.
    bool msrReadFails(unsigned msr, unsigned cpu);
    bool msrWriteFails(unsigned msr, unsigned cpu);
    bool msrDeviceMissing(unsigned cpu) const;
    bool pciReadFails(int segment, unsigned bus, unsigned device, unsigned function);
    bool pciWriteFails(int segment, unsigned bus, unsigned device, unsigned function);
    bool pciDeviceMissing(int segment, unsigned bus, unsigned device, unsigned function) const;
    bool deviceMissing(const std::string& name) const;
    bool voltageRefused(unsigned pkg, unsigned core, unsigned domain, unsigned offset) const;
    bool has(const std::string& behaviour) const;

    // The behaviour that fails a persistent-memory DIMM command, `kind` "nvdimm-ioctl" or
    // "nvdimm-status": the one word whatever way a fault writes the command's numbers.
    static std::string dimmCommand(const std::string& kind, unsigned opcode, unsigned subOpcode);

private:
    // passes: the accesses the word still lets through (0 for a word without /N).
    void add(const std::string& key, uint64_t passes = 0);
    bool contains(const std::string& key) const;
    // Whether the words of this key fail this access; each one that still lets accesses
    // through counts it.
    bool fails(const std::string& key);

    void name(const Named& what);

    mutable std::mutex lock;
    std::multimap<std::string, uint64_t> keys;
    std::vector<Named> named_;
};
