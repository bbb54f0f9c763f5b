// Hooks that make the simulated processor registers live: the time-stamp counter, APERF,
// MPERF, the fixed counters and their controls, residencies, energy, P-state status and the
// thermal status words read the live model (sim_cpu_live) of their server. Runs after the
// static processor registers are defined and refines them.
#include <memory>

#include "cpu_generations.h"
#include "sim/sim_cpu_live.h"
#include "sim/sim_populator.h"
#include "sim/sim_profile.h"
#include "sim/sim_server.h"

namespace {

SimRegisterDef existing(SimServer& s, unsigned msr, SimScope scope) {
    if (const SimRegisterDef* def = s.msrDef(msr)) return *def;
    return SimRegisterDef(scope, 0, 0);
}

struct Place {
    unsigned pkg = 0, core = 0, slot = 0;
};

Place placeOf(SimServer& s, unsigned os) {
    Place p;
    s.profile().locate(os, &p.pkg, &p.core, &p.slot);
    return p;
}

using Sync = void (*)(SimCpuLive&, SimServer&, unsigned os);

void syncThread(SimCpuLive& live, SimServer& s, unsigned os) { live.syncThread(s, os); }
void syncCore(SimCpuLive& live, SimServer& s, unsigned os) {
    Place p = placeOf(s, os);
    live.syncCore(s, p.pkg, p.core);
}
void syncPackage(SimCpuLive& live, SimServer& s, unsigned os) { live.syncPackage(s, placeOf(s, os).pkg); }

// A counter whose copies are brought up to date before every read and write.
void liveCounter(SimServer& s, const std::shared_ptr<SimCpuLive>& live, unsigned msr, SimScope scope,
                 Sync sync) {
    SimRegisterDef def = existing(s, msr, scope);
    def.onRead = [live, sync, msr](SimServer& server, const SimRegRef& ref, uint64_t* value) {
        if (!live->running()) return true;
        sync(*live, server, ref.cpu);
        *value = server.peekMsr(ref.cpu, msr);
        return true;
    };
    def.onWrite = [live, sync](SimServer& server, const SimRegRef& ref, uint64_t, uint64_t*) {
        if (live->running())
            sync(*live, server, ref.cpu);  // counts so far, before the new value replaces them
        return true;
    };
    s.defineMsr(msr, def);
}

using CoreStatus = uint64_t (SimCpuLive::*)(SimServer&, unsigned pkg, unsigned core, uint64_t stored);

// A per-core status word that reads what the live model makes of the stored value.
void liveCoreStatus(SimServer& s, const std::shared_ptr<SimCpuLive>& live, unsigned msr, CoreStatus status) {
    SimRegisterDef def = existing(s, msr, SimScope::Core);
    def.onRead = [live, status](SimServer& server, const SimRegRef& ref, uint64_t* value) {
        Place at = placeOf(server, ref.cpu);
        if (live->running()) *value = ((*live).*status)(server, at.pkg, at.core, *value);
        return true;
    };
    s.defineMsr(msr, def);
}

void populateLiveRegisters(const SimProfile& p, SimServer& s) {
    auto live = std::make_shared<SimCpuLive>(p);
    SimCpuLive::attach(s, live);

    SimRegisterDef tsc = existing(s, 0x10, SimScope::Thread);
    tsc.onRead = [live](SimServer&, const SimRegRef&, uint64_t* value) {
        *value = live->now().tsc;
        return true;
    };
    s.defineMsr(0x10, tsc);

    // Performance-counter controls: global enables of the general (3:0) and fixed (35:32)
    // counters, and the fixed counters' 4-bit fields. Counting so far is charged under the
    // old setting before a write changes it. After boot the general counters are enabled and
    // only fixed counter 1 runs (as a watchdog leaves it).
    const unsigned fixedCount = processorGenerationOf(p.signature).fixedCounters;
    uint64_t fixedEnables = ((1ull << fixedCount) - 1) << 32;
    uint64_t globalMask = 0xFull | fixedEnables;
    uint64_t fixedMask = (1ull << (4 * fixedCount)) - 1;
    SimRegisterDef global(SimScope::Thread, 0xFull | fixedEnables, globalMask, ~globalMask);
    SimRegisterDef fixed(SimScope::Thread, 0xB0, fixedMask, ~fixedMask);
    for (auto* def : {&global, &fixed})
        def->onWrite = [live](SimServer& server, const SimRegRef& ref, uint64_t, uint64_t*) {
            if (live->running()) live->syncThread(server, ref.cpu);
            return true;
        };
    s.defineMsr(0x38F, global);
    s.defineMsr(0x38D, fixed);

    for (unsigned msr : {0xE7u, 0xE8u}) liveCounter(s, live, msr, SimScope::Thread, syncThread);
    for (unsigned n = 0; n < fixedCount; ++n) liveCounter(s, live, 0x309 + n, SimScope::Thread, syncThread);
    for (unsigned msr : {0x660u, 0x3FDu}) liveCounter(s, live, msr, SimScope::Core, syncCore);
    for (unsigned msr : {0x60Du, 0x3F9u, 0x611u, 0x639u})
        liveCounter(s, live, msr, SimScope::Package, syncPackage);

    liveCoreStatus(s, live, 0x198, &SimCpuLive::perfStatus);
    liveCoreStatus(s, live, 0x19C, &SimCpuLive::coreThermStatus);

    SimRegisterDef pkgTherm = existing(s, 0x1B1, SimScope::Package);
    pkgTherm.onRead = [live](SimServer& server, const SimRegRef& ref, uint64_t* value) {
        if (live->running()) *value = live->packageThermStatus(server, placeOf(server, ref.cpu).pkg, *value);
        return true;
    };
    s.defineMsr(0x1B1, pkgTherm);
}

// After "cpu_regs", whose definitions it refines.
SimPopulator liveRegisters("cpu_regs_live", populateLiveRegisters);

}  // namespace
