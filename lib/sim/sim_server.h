#pragma once
// The simulated server: its profile, its register file (MSRs by scope, PCI configuration
// space with the MMCFG window aliased onto it, physical-memory windows), injected faults
// and the access log. One per process in the simulated build (instance()); tests build
// their own with a chosen profile.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "sim/sim_access_log.h"
#include "sim/sim_faults.h"
#include "sim/sim_pci_function.h"
#include "sim/sim_profile.h"
#include "sim/sim_register.h"
#include "sim/sim_state_file.h"

enum class SimStatus {
    Ok,
    Missing,  // no such device: the MSR device of that processor, the PCI function, the memory
    Fault,    // the device is there but the access fails (undefined register, injected fault)
};

class SimServer {
public:
    struct Options {
        bool populate = true;     // run the registered populators
        bool attachOnly = false;  // never lay out the state file anew
        std::string identity;     // of the state file; empty: from the profile
        bool fileOnly = false;    // only open the state file: use() does the rest
        // Fault words as ZOR_SIM_FAULTS gives them: taken, and checked against the profile,
        // before the state file is opened, so that a word refused leaves no file behind.
        std::string faults;
    };

    SimServer(const SimProfile& profile, const std::string& statePath, const Options& options);
    SimServer(const SimProfile& profile, const std::string& statePath)
        : SimServer(profile, statePath, Options()) {}
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // The process's server: the current profile, ZOR_SIM_STATE and ZOR_SIM_FAULTS.
    static SimServer& instance();
    // The process's server before its state file is used: the file open, nothing in it read
    // or written, the populators not run. The run holds its server here (server_hold_door.h);
    // instance() goes on from here.
    static SimServer& beforeUse();
    static std::string identityOf(const SimProfile& profile, const std::string& choice);

    // For a server made with fileOnly: the state file checked or laid out and mapped, and the
    // populators run. False, with error(), when the file cannot be used.
    bool use();

    bool ready() const { return state_.isOpen(); }
    const std::string& error() const { return error_; }
    const SimProfile& profile() const { return profile_; }
    SimFaults& faults() { return faults_; }
    SimAccessLog& log() { return log_; }
    SimStateFile& state() { return state_; }

    // Definitions, made by populators before the server is used.
    void defineMsr(unsigned msr, const SimRegisterDef& def);
    void setMsrInitial(unsigned msr, unsigned cpu, uint64_t value);  // one copy's own initial value
    const SimRegisterDef* msrDef(unsigned msr) const;
    void definePciDevice(int segment, unsigned bus, unsigned device, unsigned function);
    void definePciDevice(const SimPciFunction& f) { definePciDevice(f.segment, f.bus, f.device, f.function); }
    // On a function defined before (a populator's is defined once it tells it); on any other
    // the process ends with a message.
    void definePci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                   const SimRegisterDef& def);
    void definePci(const SimPciFunction& f, unsigned offset, const SimRegisterDef& def) {
        definePci(f.segment, f.bus, f.device, f.function, offset, def);
    }
    bool pciDevicePresent(int segment, unsigned bus, unsigned device, unsigned function) const;
    // Whether any function is defined on the segment.
    bool pciSegmentPresent(int segment) const;
    void defineWindow(uint64_t base, const SimWindowDef& def);

    // Software's accesses: semantics, hooks, faults and the log.
    SimStatus readMsr(unsigned cpu, unsigned msr, uint64_t* value);
    SimStatus writeMsr(unsigned cpu, unsigned msr, uint64_t value);
    SimStatus readPci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                      uint32_t* value);
    SimStatus writePci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                       uint32_t value);
    // Any size; the bytes must lie in one window or in an MMCFG window.
    SimStatus readPhysical(uint64_t address, unsigned size, void* out);
    SimStatus writePhysical(uint64_t address, unsigned size, const void* in);

    // The hardware's own view for hooks and tests: stored values only.
    uint64_t peekMsr(unsigned cpu, unsigned msr);
    void pokeMsr(unsigned cpu, unsigned msr, uint64_t value);
    uint32_t peekPci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset);
    void pokePci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                 uint32_t value);
    uint64_t peekPhysical(uint64_t address, unsigned size);
    void pokePhysical(uint64_t address, unsigned size, uint64_t value);

    // Which copy of an MSR of the given scope processor `cpu` reaches (state file instance).
    uint32_t msrInstance(unsigned cpu, SimScope scope) const;

private:
    struct PciDevice {
        std::unordered_map<unsigned, SimRegisterDef> regs;
    };
    struct Window {
        SimWindowDef def;
    };
    struct MsrTarget {
        const SimRegisterDef* def = nullptr;
        uint32_t instance = 0;
        uint64_t value = 0;
        SimRegRef ref{};
    };

    // The function's whole address in 32 bits: also its instance in the state file.
    static uint64_t pciKey(int segment, unsigned bus, unsigned device, unsigned function);
    // The PCI functions the populators tell, then the populators.
    void populate();
    const SimRegisterDef* pciDef(int segment, unsigned bus, unsigned device, unsigned function,
                                 unsigned offset) const;
    SimStatus pciDword(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                       bool write, uint32_t* value, bool* undefined, uint32_t lanes);
    uint64_t msrInitial(unsigned msr, uint32_t instance, const SimRegisterDef* def) const;
    static SimAccessEntry msrEntry(unsigned cpu, unsigned msr, bool write, uint64_t value);
    static SimAccessEntry pciEntry(int segment, unsigned bus, unsigned device, unsigned function,
                                   unsigned offset, bool write, uint32_t value);
    static SimAccessEntry memoryEntry(uint64_t address, unsigned size, bool write);
    SimStatus reachMsr(SimAccessEntry& e, MsrTarget* target);
    bool mmcfgTarget(uint64_t address, int* segment, unsigned* bus, unsigned* device, unsigned* function,
                     unsigned* offset) const;
    const std::pair<const uint64_t, Window>* windowAt(uint64_t address, unsigned size) const;
    SimStatus physical(uint64_t address, unsigned size, uint8_t* bytes, bool write);
    bool physicalChunk(uint64_t address, unsigned size, uint8_t* bytes, bool write, bool* undefined);
    void logAccess(SimAccessEntry entry) { log_.add(entry); }
    // The access's outcome, logged.
    SimStatus finish(SimAccessEntry& e, SimStatus status);

    SimProfile profile_;
    bool populate_;
    std::string error_;
    SimStateFile state_;
    SimFaults faults_;
    SimAccessLog log_;
    std::unordered_map<unsigned, SimRegisterDef> msrDefs_;
    std::unordered_map<uint64_t, uint64_t> msrInitials_;  // (msr, instance) -> value
    std::unordered_map<uint64_t, PciDevice> pciDevices_;
    std::map<uint64_t, Window> windows_;
};
