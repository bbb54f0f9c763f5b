/*
 * Implements the simulated server's register file: an MSR, PCI or physical-memory access finds its
 * definition in a map, is checked against injected faults, is read or written through the state
 * file, is passed to the definition's hooks and is finally logged by finish. MSR copies are keyed
 * by scope into an instance, PCI functions by a packed key that is also their state instance, and
 * memory as aligned qwords in instance 0. Physical accesses are cut into chunks that go either to
 * the MMCFG alias of PCI space or to a window. The process's server is built in two once-only
 * steps, beforeUse and then instance.
 */
#include "sim/sim_server.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim/sim_fault_fit.h"
#include "sim/sim_populator.h"
#include "sim/sim_profile_choice.h"
#include "sim/sim_scheduler.h"

namespace {
// mmcfgTarget uses this as the span of each segment's MMCFG window.
constexpr uint64_t kMmcfgBytes = 256ull << 20;  // 256 buses x 32 devices x 8 functions x 4 KiB
// Configuration space per function; a dword access must start at or below 4092.
constexpr unsigned kPciSpace = 4096;

uint32_t space(SimSpace s) { return uint32_t(s); }
}  // namespace

// Fault words are parsed and fitted to the profile before the state file is touched; on any error
// the constructor returns with error_ set and the file unopened, so ready() stays false.
SimServer::SimServer(const SimProfile& profile, const std::string& statePath, const Options& options)
    : profile_(profile), populate_(options.populate) {
    if (!options.faults.empty() &&
        (!faults_.parse(options.faults, &error_) || !simFaultsFitServer(faults_, profile_, &error_)))
        return;
    // An empty identity is derived from the profile's own name.
    std::string identity = options.identity.empty() ? identityOf(profile, profile.name) : options.identity;
    auto mode = options.attachOnly ? SimStateFile::Mode::AttachOnly : SimStateFile::Mode::Open;
    if (state_.openFile(statePath, identity, mode, &error_) && !options.fileOnly) use();
}

// Populating follows only a file that could be used; a failure leaves error_ set and defines
// nothing.
bool SimServer::use() {
    if (!state_.useFile(&error_)) return false;
    if (populate_) populate();
    return true;
}

// Functions are defined before the populators run, since definePci aborts on a function not yet
// defined.
void SimServer::populate() {
    for (const SimPciFunction& f : simPciFunctions(profile_)) definePciDevice(f);
    simRunPopulators(profile_, *this);
}

// For example, a choice "x" with 16 logical processors and signature 0xabc gives "x|16|00000abc",
// so the identity changes whenever the processor count or signature does.
std::string SimServer::identityOf(const SimProfile& profile, const std::string& choice) {
    char tail[64];
    snprintf(tail, sizeof tail, "|%u|%08x", profile.logicalCount(), profile.signature);
    return choice + tail;
}

namespace {
// What the process's server cannot do ends the process at once, with its message.
void endOn(const std::string& error) {
    // An empty message means no error, and the process goes on.
    if (error.empty()) return;
    fprintf(stderr, "simulated server: %s\n", error.c_str());
    // _exit ends the process without running atexit handlers or static destructors.
    _exit(1);
}
}  // namespace

// In two steps, so that the run's hold on the server comes before anything reads or writes
// its state file: a run refused for another's hold leaves every byte as it was.
SimServer& SimServer::beforeUse() {
    static SimServer* server = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        const SimProfile& profile = simCurrentProfile();
        const char* path = getenv("ZOR_SIM_STATE");
        Options options;
        options.identity = identityOf(profile, simCurrentProfileChoice());
        // fileOnly keeps the constructor from using the file, which leaves that step to
        // instance().
        options.fileOnly = true;
        const char* faults = getenv("ZOR_SIM_FAULTS");
        if (faults) options.faults = faults;
        auto* s = new SimServer(profile, path ? path : "", options);  // lives as long as the process
        endOn(s->error());
        // The rt-priority fault becomes a refusal of the real-time policies; without it the mask
        // is set to 0, which refuses nothing.
        SimScheduler::refuse(s->faults().has("rt-priority") ? SimScheduler::kRealTime : 0);
        server = s;
    });
    return *server;
}

SimServer& SimServer::instance() {
    static std::once_flag once;
    SimServer& server = beforeUse();
    // Runs once per process after beforeUse; a file that cannot be used ends the process with the
    // server's message.
    std::call_once(once, [&server] {
        if (!server.use()) endOn(server.error());
    });
    return server;
}

// ---- definitions

void SimServer::defineMsr(unsigned msr, const SimRegisterDef& def) { msrDefs_[msr] = def; }

// Null for an MSR that no populator defined.
const SimRegisterDef* SimServer::msrDef(unsigned msr) const {
    auto it = msrDefs_.find(msr);
    return it == msrDefs_.end() ? nullptr : &it->second;
}

// The key holds the MSR number in its high 32 bits and the instance in its low 32; an MSR not yet
// defined is given thread scope, so its instance index is the cpu number.
void SimServer::setMsrInitial(unsigned msr, unsigned cpu, uint64_t value) {
    const SimRegisterDef* def = msrDef(msr);
    uint32_t instance = msrInstance(cpu, def ? def->scope : SimScope::Thread);
    msrInitials_[uint64_t(msr) << 32 | instance] = value;
}

// A copy's own initial value wins over the definition's; with neither, the value is 0.
uint64_t SimServer::msrInitial(unsigned msr, uint32_t instance, const SimRegisterDef* def) const {
    auto it = msrInitials_.find(uint64_t(msr) << 32 | instance);
    if (it != msrInitials_.end()) return it->second;
    return def ? def->initial : 0;
}

// The scope sits in the top 8 bits and the index below it; for example, with 8 cores per package,
// package 1 core 3 at core scope gives index 11.
uint32_t SimServer::msrInstance(unsigned cpu, SimScope scope) const {
    unsigned pkg = 0, core = 0, thread = 0;
    profile_.locate(cpu, &pkg, &core, &thread);
    unsigned index = cpu;
    if (scope == SimScope::Core)
        index = pkg * profile_.coresPerPackage + core;
    else if (scope == SimScope::Package)
        index = pkg;
    return uint32_t(scope) << 24 | index;
}

// Segment in bits 16-31, bus in 8-15, device in 3-7 and function in 0-2, each masked to its width;
// for example, 0:3:1.2 gives 0x030A.
uint64_t SimServer::pciKey(int segment, unsigned bus, unsigned device, unsigned function) {
    return uint64_t(uint32_t(segment) & 0xFFFF) << 16 | (bus & 0xFF) << 8 | (device & 0x1F) << 3 |
           (function & 7);
}

void SimServer::definePciDevice(int segment, unsigned bus, unsigned device, unsigned function) {
    // operator[] inserts a function with no registers, and leaves an existing one as it is.
    pciDevices_[pciKey(segment, bus, device, function)];
}

void SimServer::definePci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                          const SimRegisterDef& def) {
    auto dev = pciDevices_.find(pciKey(segment, bus, device, function));
    // A register on a function not defined first would make a function that what the server
    // has, told without it (sim_populator.h), does not hold: a fault word on it refused.
    if (dev == pciDevices_.end()) {
        fprintf(stderr,
                "simulated server: register 0x%x defined on PCI function %d:%x:%x.%x, which is not defined\n",
                offset, segment, bus, device, function);
        abort();
    }
    // Registers are kept by aligned dword offset, so offsets 0x41 and 0x40 name the same register.
    dev->second.regs[offset & ~3u] = def;
}

bool SimServer::pciDevicePresent(int segment, unsigned bus, unsigned device, unsigned function) const {
    // A defined function still counts as absent when an injected fault removes it.
    return pciDevices_.count(pciKey(segment, bus, device, function)) &&
           !faults_.pciDeviceMissing(segment, bus, device, function);
}

bool SimServer::pciSegmentPresent(int segment) const {
    // A linear scan over every function, comparing the segment bits of each key.
    for (const auto& device : pciDevices_)
        if (device.first >> 16 == (uint64_t(uint32_t(segment)) & 0xFFFF)) return true;
    return false;
}

const SimRegisterDef* SimServer::pciDef(int segment, unsigned bus, unsigned device, unsigned function,
                                        unsigned offset) const {
    auto dev = pciDevices_.find(pciKey(segment, bus, device, function));
    if (dev == pciDevices_.end()) return nullptr;
    auto reg = dev->second.regs.find(offset & ~3u);
    return reg == dev->second.regs.end() ? nullptr : &reg->second;
}

// Keyed by base, so that windowAt can find the window that starts at or below an address.
void SimServer::defineWindow(uint64_t base, const SimWindowDef& def) { windows_[base] = Window{def}; }

// An access during which the state file gave up fails, whatever its hooks made of the
// stored values they could not reach.
SimStatus SimServer::finish(SimAccessEntry& e, SimStatus status) {
    // e.ok mirrors the final status, and every access that passes through here is logged, whether
    // it failed or not.
    if (status == SimStatus::Ok && state_.broken()) status = SimStatus::Fault;
    e.ok = status == SimStatus::Ok;
    logAccess(e);
    return status;
}

// ---- MSRs

SimAccessEntry SimServer::msrEntry(unsigned cpu, unsigned msr, bool write, uint64_t value) {
    SimAccessEntry e;
    e.space = SimSpace::Msr;
    e.write = write;
    e.cpu = cpu;
    e.address = msr;
    e.value = value;
    return e;
}

// The register an MSR access reaches and its present value; Missing or Fault when it
// cannot be reached (an undefined register is recorded as such).
SimStatus SimServer::reachMsr(SimAccessEntry& e, MsrTarget* target) {
    const unsigned cpu = e.cpu, msr = static_cast<unsigned>(e.address);
    const SimRegisterDef* def = msrDef(msr);
    // An out-of-range cpu and a cpu whose MSR device is faulted away are both Missing, and they
    // are checked before the definition, so neither is recorded as undefined.
    if (cpu >= profile_.logicalCount() || faults_.msrDeviceMissing(cpu)) return SimStatus::Missing;
    if (!def) {
        e.undefined = true;
        state_.recordUndefined(space(SimSpace::Msr), cpu, msr, e.write);
        return SimStatus::Fault;
    }
    // A write that sets any reserved bit fails like an injected write fault; for example,
    // reservedMask 0xF0 refuses the value 0x10.
    bool fails = e.write ? faults_.msrWriteFails(msr, cpu) || (e.value & def->reservedMask)
                         : faults_.msrReadFails(msr, cpu);
    if (fails) return SimStatus::Fault;
    target->def = def;
    target->instance = msrInstance(cpu, def->scope);
    // fetch is given the copy's initial value along with the key, and a failed fetch makes the
    // access fail.
    if (!state_.fetch(space(SimSpace::Msr), target->instance, msr, msrInitial(msr, target->instance, def),
                      &target->value))
        return SimStatus::Fault;
    // The hooks' reference carries the instance index without its scope byte.
    target->ref = SimRegRef{SimSpace::Msr, cpu, def->scope, target->instance & 0xFFFFFF, msr, 0, 0, 0, 0};
    return SimStatus::Ok;
}

SimStatus SimServer::readMsr(unsigned cpu, unsigned msr, uint64_t* value) {
    SimAccessEntry e = msrEntry(cpu, msr, false, 0);
    MsrTarget t;
    SimStatus status = reachMsr(e, &t);
    // An onRead hook may change the value read or refuse the read.
    if (status == SimStatus::Ok && t.def->onRead && !t.def->onRead(*this, t.ref, &t.value))
        status = SimStatus::Fault;
    // The log entry gets the value only when the read succeeds.
    if (status == SimStatus::Ok) *value = e.value = t.value;
    return finish(e, status);
}

SimStatus SimServer::writeMsr(unsigned cpu, unsigned msr, uint64_t value) {
    SimAccessEntry e = msrEntry(cpu, msr, true, value);
    MsrTarget t;
    SimStatus status = reachMsr(e, &t);
    if (status == SimStatus::Ok) {
        // apply combines the stored value with the written one; onWrite sees the raw written value
        // and may change or refuse what is stored, and nothing is stored when it refuses.
        uint64_t next = t.def->apply(t.value, value);
        if (t.def->onWrite && !t.def->onWrite(*this, t.ref, value, &next)) status = SimStatus::Fault;
        if (status == SimStatus::Ok && !state_.store(space(SimSpace::Msr), t.instance, msr, next))
            status = SimStatus::Fault;
    }
    return finish(e, status);
}

// Bypasses faults, hooks and the log; a copy with no stored value reads as its initial value.
uint64_t SimServer::peekMsr(unsigned cpu, unsigned msr) {
    const SimRegisterDef* def = msrDef(msr);
    uint32_t instance = msrInstance(cpu, def ? def->scope : SimScope::Thread);
    uint64_t v = 0;
    if (!state_.lookup(space(SimSpace::Msr), instance, msr, &v)) v = msrInitial(msr, instance, def);
    return v;
}

// Stores directly, with no reserved-bit check, hook or log entry.
void SimServer::pokeMsr(unsigned cpu, unsigned msr, uint64_t value) {
    const SimRegisterDef* def = msrDef(msr);
    state_.store(space(SimSpace::Msr), msrInstance(cpu, def ? def->scope : SimScope::Thread), msr, value);
}

// ---- PCI configuration space

// One aligned dword of a present function; `lanes` are the bytes a write touches.
SimStatus SimServer::pciDword(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                              bool write, uint32_t* value, bool* undefined, uint32_t lanes) {
    const SimRegisterDef* def = pciDef(segment, bus, device, function, offset);
    uint32_t instance = uint32_t(pciKey(segment, bus, device, function));
    *undefined = def == nullptr;
    // Like an undefined MSR: the access fails and is recorded, so a wrong offset shows up
    // instead of reading as zero.
    if (!def) {
        state_.recordUndefined(space(SimSpace::Pci), instance, offset, write);
        return SimStatus::Fault;
    }
    uint64_t old = 0;
    if (!state_.fetch(space(SimSpace::Pci), instance, offset, def->initial & 0xFFFFFFFF, &old))
        return SimStatus::Fault;
    SimRegRef ref{SimSpace::Pci, 0, SimScope::Package, 0, offset, segment, bus, device, function};
    if (!write) {
        if (def->onRead && !def->onRead(*this, ref, &old)) return SimStatus::Fault;
        *value = uint32_t(old);
        return SimStatus::Ok;
    }
    // Merges the new lanes into the old dword; for example, lanes 0xFFFF0000, old 0x11112222 and
    // value 0xAAAA0000 give 0xAAAA2222.
    uint64_t written = (old & ~uint64_t(lanes)) | (*value & lanes);
    // Only reserved bits inside the touched lanes refuse the write.
    if (written & lanes & def->reservedMask) return SimStatus::Fault;
    uint64_t next = def->apply(old, written);
    // Whatever apply returns, bytes outside the lanes keep their old value, and the result is cut
    // to 32 bits.
    next = ((next & lanes) | (old & ~uint64_t(lanes))) & 0xFFFFFFFF;
    if (def->onWrite && !def->onWrite(*this, ref, written, &next)) return SimStatus::Fault;
    return state_.store(space(SimSpace::Pci), instance, offset, next) ? SimStatus::Ok : SimStatus::Fault;
}

SimAccessEntry SimServer::pciEntry(int segment, unsigned bus, unsigned device, unsigned function,
                                   unsigned offset, bool write, uint32_t value) {
    SimAccessEntry e;
    e.space = SimSpace::Pci;
    e.write = write;
    e.segment = segment;
    e.bus = bus;
    e.device = device;
    e.function = function;
    e.address = offset;
    e.size = 4;
    e.value = value;
    return e;
}

SimStatus SimServer::readPci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                             uint32_t* value) {
    SimAccessEntry e = pciEntry(segment, bus, device, function, offset, false, 0);
    SimStatus status = SimStatus::Ok;
    // An absent function is Missing; an offset past 4092 or an injected read fault is Fault, and
    // both are decided before any register is looked up.
    if (!pciDevicePresent(segment, bus, device, function))
        status = SimStatus::Missing;
    else if (offset > kPciSpace - 4 || faults_.pciReadFails(segment, bus, device, function))
        status = SimStatus::Fault;
    else {
        // An unaligned read spans two dwords; for example, offset 0x42 reads 0x40 and 0x44 and
        // joins lo >> 16 with hi << 16.
        unsigned shift = (offset & 3) * 8;
        uint32_t lo = 0, hi = 0;
        bool undefLo = false, undefHi = false;
        status = pciDword(segment, bus, device, function, offset & ~3u, false, &lo, &undefLo, 0);
        // The second dword is read only when the first succeeded and the offset is unaligned,
        // which also keeps hi << 32 from being evaluated.
        if (status == SimStatus::Ok && shift)
            status = pciDword(segment, bus, device, function, (offset & ~3u) + 4, false, &hi, &undefHi, 0);
        e.undefined = undefLo || undefHi;
        if (status == SimStatus::Ok)
            *value = uint32_t(e.value = shift ? (lo >> shift) | (hi << (32 - shift)) : lo);
    }
    return finish(e, status);
}

SimStatus SimServer::writePci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                              uint32_t value) {
    SimAccessEntry e = pciEntry(segment, bus, device, function, offset, true, value);
    SimStatus status = SimStatus::Ok;
    if (!pciDevicePresent(segment, bus, device, function))
        status = SimStatus::Missing;
    else if (offset > kPciSpace - 4 || faults_.pciWriteFails(segment, bus, device, function))
        status = SimStatus::Fault;
    else {
        unsigned shift = (offset & 3) * 8;
        // The value is split across two dwords by lanes; for example, offset 0x41 writes bits 8-31
        // of dword 0x40 with the low 24 bits of the value, and bits 0-7 of dword 0x44 with its top
        // byte.
        uint32_t lo = value << shift;
        bool undefLo = false, undefHi = false;
        status =
            pciDword(segment, bus, device, function, offset & ~3u, true, &lo, &undefLo, 0xFFFFFFFFu << shift);
        if (status == SimStatus::Ok && shift) {
            uint32_t hi = value >> (32 - shift);
            status = pciDword(segment, bus, device, function, (offset & ~3u) + 4, true, &hi, &undefHi,
                              0xFFFFFFFFu >> (32 - shift));
        }
        e.undefined = undefLo || undefHi;
    }
    return finish(e, status);
}

// Both peek and poke act on the whole aligned dword that holds the offset, with no shift for an
// unaligned offset.
uint32_t SimServer::peekPci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset) {
    const SimRegisterDef* def = pciDef(segment, bus, device, function, offset);
    uint64_t v = 0;
    if (!state_.lookup(space(SimSpace::Pci), uint32_t(pciKey(segment, bus, device, function)), offset & ~3u,
                       &v))
        v = def ? def->initial : 0;
    return uint32_t(v);
}

void SimServer::pokePci(int segment, unsigned bus, unsigned device, unsigned function, unsigned offset,
                        uint32_t value) {
    state_.store(space(SimSpace::Pci), uint32_t(pciKey(segment, bus, device, function)), offset & ~3u, value);
}

// ---- physical memory

bool SimServer::mmcfgTarget(uint64_t address, int* segment, unsigned* bus, unsigned* device,
                            unsigned* function, unsigned* offset) const {
    // MMCFG bases are indexed by segment number, and the first base whose 256 MiB span holds the
    // address wins.
    for (size_t s = 0; s < profile_.mmcfgBase.size(); ++s) {
        uint64_t base = profile_.mmcfgBase[s];
        // Written as a subtraction so that base + kMmcfgBytes cannot overflow.
        if (address < base || address - base >= kMmcfgBytes) continue;
        // The offset within the window decodes as bus in bits 20-27, device in 15-19, function in
        // 12-14 and register offset in the low 12 bits; for example, 0x00308104 is bus 3, device
        // 1, function 0, offset 0x104.
        uint64_t rel = address - base;
        *segment = int(s);
        *bus = unsigned(rel >> 20) & 0xFF;
        *device = unsigned(rel >> 15) & 0x1F;
        *function = unsigned(rel >> 12) & 7;
        *offset = unsigned(rel & 0xFFF);
        return true;
    }
    return false;
}

const std::pair<const uint64_t, SimServer::Window>* SimServer::windowAt(uint64_t address,
                                                                        unsigned size) const {
    // upper_bound finds the first window past the address, so the one before it is the only
    // candidate; the size test is written as a subtraction so that address + size cannot overflow.
    auto it = windows_.upper_bound(address);
    if (it == windows_.begin()) return nullptr;
    --it;
    uint64_t rel = address - it->first;
    return rel < it->second.def.size && size <= it->second.def.size - rel ? &*it : nullptr;
}

// A chunk never crosses a dword (MMCFG) or qword (window) boundary.
bool SimServer::physicalChunk(uint64_t address, unsigned size, uint8_t* bytes, bool write, bool* undefined) {
    int seg;
    unsigned bus, dev, fn, offset;
    if (mmcfgTarget(address, &seg, &bus, &dev, &fn, &offset)) {
        unsigned shift = (offset & 3) * 8;
        if (!pciDevicePresent(seg, bus, dev, fn)) {
            // Configuration reads of an absent function return all ones.
            *undefined = true;
            if (!write) memset(bytes, 0xFF, size);
            return true;
        }
        uint32_t dword = 0;
        bool undef = false;
        if (write) {
            // For example, a 2-byte chunk at byte 2 of its dword gives lanes 0xFFFF0000 and its
            // data shifted up 16 bits.
            uint32_t lanes = uint32_t((size == 4 ? 0xFFFFFFFFull : ((1ull << (size * 8)) - 1)) << shift);
            uint32_t data = 0;
            memcpy(&data, bytes, size);
            dword = data << shift;
            bool ok = pciDword(seg, bus, dev, fn, offset & ~3u, true, &dword, &undef, lanes) == SimStatus::Ok;
            *undefined |= undef;
            return ok;
        }
        bool ok = pciDword(seg, bus, dev, fn, offset & ~3u, false, &dword, &undef, 0) == SimStatus::Ok;
        *undefined |= undef;
        // The dword is shifted down so that the chunk's bytes come first, and memcpy takes its low
        // bytes on this little-endian platform.
        dword >>= shift;
        memcpy(bytes, &dword, size);
        return ok;
    }
    const auto* window = windowAt(address, size);
    if (!window) return false;
    const SimWindowDef& def = window->second.def;
    // Hooks see only sizes of 1, 2, 4 or 8 bytes; any other size, such as 3, uses the stored
    // qwords even in a window that has hooks.
    bool wholeWord = size == 1 || size == 2 || size == 4 || size == 8;
    if (wholeWord && !write && def.onRead) {
        uint64_t v = 0;
        if (!def.onRead(*this, address, size, &v)) return false;
        memcpy(bytes, &v, size);
        return true;
    }
    if (wholeWord && write && def.onWrite) {
        uint64_t v = 0;
        memcpy(&v, bytes, size);
        return def.onWrite(*this, address, size, v);
    }
    // Memory is stored as aligned qwords in instance 0; a chunk reads from one qword or merges its
    // bytes into it and stores the whole qword back.
    uint64_t qword = address & ~7ull;
    uint64_t stored = 0;
    if (!state_.fetch(space(SimSpace::Memory), 0, qword, 0, &stored)) return false;
    uint8_t* lane = reinterpret_cast<uint8_t*>(&stored) + (address - qword);
    if (!write) {
        memcpy(bytes, lane, size);
        return true;
    }
    memcpy(lane, bytes, size);
    return state_.store(space(SimSpace::Memory), 0, qword, stored);
}

SimAccessEntry SimServer::memoryEntry(uint64_t address, unsigned size, bool write) {
    SimAccessEntry e;
    e.space = SimSpace::Memory;
    e.write = write;
    e.address = address;
    e.size = size;
    return e;
}

SimStatus SimServer::physical(uint64_t address, unsigned size, uint8_t* bytes, bool write) {
    int seg;
    unsigned bus, dev, fn, offset;
    bool mmcfg = mmcfgTarget(address, &seg, &bus, &dev, &fn, &offset);
    // An MMCFG access must also end inside an MMCFG window, and a window access must fit in one
    // window; a zero size counts as inside and moves no bytes.
    bool inside = size == 0 || (mmcfg ? mmcfgTarget(address + size - 1, &seg, &bus, &dev, &fn, &offset)
                                      : windowAt(address, size) != nullptr);
    SimAccessEntry e = memoryEntry(address, size, write);
    SimStatus status = SimStatus::Ok;
    if (!inside) {
        e.undefined = true;
        // Outside every region the access is recorded as undefined and is Missing, with no bytes
        // moved.
        state_.recordUndefined(space(SimSpace::Memory), 0, address, write);
        status = SimStatus::Missing;
    }
    // Chunks stop at each dword boundary for MMCFG and at each qword boundary for a window; for
    // example, 6 bytes at a window address ending in 5 go as 3 and then 3.
    unsigned granule = mmcfg ? 4 : 8;
    for (unsigned done = 0; status == SimStatus::Ok && done < size;) {
        uint64_t at = address + done;
        unsigned n = unsigned(granule - (at % granule));
        if (n > size - done) n = size - done;
        // The loop stops at the first failing chunk, and the earlier chunks of a write stay
        // written.
        if (!physicalChunk(at, n, bytes + done, write, &e.undefined)) status = SimStatus::Fault;
        done += n;
    }
    // An access inside a region that touched an absent function or an undefined register is
    // recorded once as undefined, however many chunks it took.
    if (e.undefined && inside) state_.recordUndefined(space(SimSpace::Memory), 0, address, write);
    // The log keeps at most the first 8 bytes of the buffer.
    memcpy(&e.value, bytes, size < 8 ? size : 8);
    return finish(e, status);
}

SimStatus SimServer::readPhysical(uint64_t address, unsigned size, void* out) {
    return physical(address, size, static_cast<uint8_t*>(out), false);
}

SimStatus SimServer::writePhysical(uint64_t address, unsigned size, const void* in) {
    // The copy gives physical a non-const buffer without writing through the caller's const
    // pointer.
    std::string copy(static_cast<const char*>(in), size);
    return physical(address, size, reinterpret_cast<uint8_t*>(&copy[0]), true);
}

uint64_t SimServer::peekPhysical(uint64_t address, unsigned size) {
    // Reads within one qword only; for example, size 4 at an address ending in 6 returns just the
    // qword's last 2 bytes.
    uint64_t qword = address & ~7ull, stored = 0, result = 0;
    state_.lookup(space(SimSpace::Memory), 0, qword, &stored);
    unsigned lane = unsigned(address - qword);
    unsigned n = size > 8 - lane ? 8 - lane : size;
    memcpy(&result, reinterpret_cast<uint8_t*>(&stored) + lane, n);
    return result;
}

void SimServer::pokePhysical(uint64_t address, unsigned size, uint64_t value) {
    // A read-modify-write of the one qword that holds the address; bytes past that qword's end are
    // dropped, and the other bytes in it keep their stored values.
    uint64_t qword = address & ~7ull, stored = 0;
    state_.fetch(space(SimSpace::Memory), 0, qword, 0, &stored);
    unsigned lane = unsigned(address - qword);
    unsigned n = size > 8 - lane ? 8 - lane : size;
    memcpy(reinterpret_cast<uint8_t*>(&stored) + lane, &value, n);
    state_.store(space(SimSpace::Memory), 0, qword, stored);
}
