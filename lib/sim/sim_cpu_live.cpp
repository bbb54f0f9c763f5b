/*
 * Implements the live processor model as per-thread, per-core and per-package bookkeeping that
 * turns held busy shares and clock steps into increments of register copies stored in the server.
 * Each public entry takes the recursive lock and calls holdLocked (directly or through holdNow) to
 * settle which shares the package holds at the instant. It then either computes a ground-truth
 * value or charges counters through Clocked::step and bump. A share change first brings every
 * counter of the package up to its instant under the old shares (chargeAll) and only then installs
 * the new ones. A registry maps each server to a weak pointer to its model.
 */
#include "sim/sim_cpu_live.h"

#include <cmath>
#include <map>

#include "sim/sim_cpu_load.h"
#include "sim/sim_cpu_regs.h"
#include "sim/sim_ocmailbox.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_server.h"

namespace {

constexpr unsigned kMperf = 0xE7;
constexpr unsigned kAperf = 0xE8;
constexpr unsigned kFixedCtr0 = 0x309;
constexpr unsigned kFixedCtrl = 0x38D;
constexpr unsigned kGlobalCtrl = 0x38F;
constexpr unsigned kCoreC1 = 0x660;
constexpr unsigned kCoreC6 = 0x3FD;
constexpr unsigned kPkgC2 = 0x60D;
constexpr unsigned kPkgC6 = 0x3F9;
constexpr unsigned kPkgEnergy = 0x611;
constexpr unsigned kCoreEnergy = 0x639;
constexpr unsigned kPlatformInfo = 0xCE;
constexpr unsigned kMiscEnable = 0x1A0;
constexpr unsigned kTurboRatios = 0x1AD;
constexpr unsigned kTurboCores = 0x1AE;
constexpr unsigned kTempTarget = 0x1A2;

constexpr uint64_t kAll = ~0ull;
// Fixed counters wrap at 48 bits and the energy counters at 32; kAll lets the remaining counters
// wrap at 64 bits.
constexpr uint64_t kFixedWidth = (1ull << 48) - 1;
constexpr uint64_t kEnergyWidth = 0xFFFFFFFFull;
// Thermal status: throttling (bit 0), PROCHOT (2), critical temperature (4), each with its
// log bit just above; the DTS readout in 22:16.
constexpr uint64_t kNowBits = 1u | 1u << 2 | 1u << 4;
constexpr uint64_t kDtsField = 0x7Full << 16;

// The map holds weak pointers, so it never keeps a model alive; of() returns null once the model
// is destroyed.
std::mutex liveRegistryLock;
std::map<const SimServer*, std::weak_ptr<SimCpuLive>>& liveRegistry() {
    static std::map<const SimServer*, std::weak_ptr<SimCpuLive>> models;
    return models;
}

// The later of two instants of one clock.
SimInstant laterOf(const SimInstant& a, const SimInstant& b) {
    // Ties in microseconds are broken by the tick count, since two instants of one microsecond can
    // still differ in ticks.
    return b.micros > a.micros || (b.micros == a.micros && b.tsc > a.tsc) ? b : a;
}

unsigned byteOf(uint64_t v, unsigned i) { return unsigned(v >> (8 * i)) & 0xFF; }

// A domain's offset from the overclocking mailbox as core `core` sees it: 11 bits, signed,
// 1/1024 V.
double offsetVolts(SimServer& s, unsigned pkg, unsigned core, unsigned domain) {
    int offset = int(SimOcMailbox::voltageOffset(s, pkg, core, domain));
    // Sign-extends the 11-bit field. Example: 0x7C0 has bit 10 set and becomes 0x7C0 - 0x800 =
    // -64, which is -64/1024 = -0.0625 V.
    if (offset & 0x400) offset -= 0x800;
    return offset / 1024.0;
}

}  // namespace

bool SimCpuLive::Clocked::step(const SimInstant& t, double* seconds, double* ticks) {
    const unsigned now = SimClock::generation();
    // The first step, and the first after a clock switch, only anchors last, so no interval ever
    // spans two clocks.
    if (!started || generation != now) {
        started = true;
        generation = now;
        last = t;
        return false;
    }
    *seconds = t.micros > last.micros ? double(t.micros - last.micros) * 1e-6 : 0;
    *ticks = t.tsc > last.tsc ? double(t.tsc - last.tsc) : 0;
    // Each is charged once: an instant of the same microsecond can still carry later ticks.
    if (t.micros > last.micros) last.micros = t.micros;
    if (t.tsc > last.tsc) last.tsc = t.tsc;
    return *seconds > 0 || *ticks > 0;
}

SimCpuLive::SimCpuLive(const SimProfile& p)
    : profile(p),
      machineCpus(simMachineCpus()),
      threads(p.logicalCount()),
      cores(p.coreCount()),
      packages(p.packages),
      shares(p.logicalCount(), 0.0) {
    // Each core starts at the profile's idle temperature, so its first temperature charge moves
    // from there toward the steady value.
    for (CoreState& c : cores) c.temperature = p.idleTemperature;
}

SimCpuLive::~SimCpuLive() {
    // Only a model that scripted the clock unscripts it; otherwise a real clock stays untouched.
    if (scriptedClock) SimClock::unscript();
}

std::shared_ptr<SimCpuLive> SimCpuLive::of(const SimServer& server) {
    std::lock_guard<std::mutex> guard(liveRegistryLock);
    auto it = liveRegistry().find(&server);
    // lock() yields null when the model was destroyed while still registered.
    return it == liveRegistry().end() ? nullptr : it->second.lock();
}

void SimCpuLive::attach(const SimServer& server, const std::shared_ptr<SimCpuLive>& live) {
    std::lock_guard<std::mutex> guard(liveRegistryLock);
    // A later attach for the same server replaces the earlier entry.
    liveRegistry()[&server] = live;
}

void SimCpuLive::start() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    SimClock::forget();  // a look the starting thread took at an earlier server is over
    // The clocks restart only on the first start, so repeated starts keep the counts accumulated
    // since then.
    if (!live) restartClocks();
    live = true;
}

// Anchors every Clocked at the current instant and generation, so the next step charges only time
// after it. Packages drop their held shares, so holdLocked reads the source afresh.
void SimCpuLive::restartClocks() {
    const SimInstant t = nowLocked();
    const unsigned generation = SimClock::generation();
    auto restart = [&t, generation](Clocked& c) {
        c.started = true;
        c.generation = generation;
        c.last = t;
    };
    for (ThreadState& s : threads) restart(s.clock);
    for (CoreState& c : cores) {
        restart(c.clock);
        restart(c.thermalClock);
    }
    for (PackageState& p : packages) {
        restart(p.clock);
        p.held = false;  // taken afresh at the next instant seen
        p.changes.clear();
    }
}

bool SimCpuLive::running() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return live;
}

// ---- inputs

void SimCpuLive::setBusyShare(std::function<double(unsigned)> share) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // An empty function makes sourceShare fall back to the real load.
    scriptedBusy = std::move(share);
    ShareChange change;
    // The change snapshots the shares at the caller's instant. Packages that already hold shares
    // queue it, and holdLocked applies it once an instant at or after it is seen.
    change.at = nowLocked();
    for (unsigned os = 0; os < shares.size(); ++os) change.shares.push_back(sourceShare(os));
    // A package that holds no shares yet takes them from the source when it first needs them;
    // of two changes at one instant the later is the one that counts.
    for (PackageState& p : packages) {
        if (!p.held) continue;
        // Example: two setBusyShare calls at microsecond 500 leave one queued change at 500,
        // carrying the second call's shares.
        if (!p.changes.empty() && p.changes.back().at.micros == change.at.micros)
            p.changes.back() = change;
        else
            p.changes.push_back(change);
    }
}

void SimCpuLive::scriptClock(double tscHz) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    SimClock::script(tscHz);
    scriptedClock = true;
    // Everything counts from the scripted clock's start; the real clock's times are gone.
    restartClocks();
}

void SimCpuLive::advanceClock(double seconds) { SimClock::advance(seconds); }

SimInstant SimCpuLive::now() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return nowLocked();
}

// Goes through SimClock::now, so a thread that took a look sees that instant.
SimInstant SimCpuLive::nowLocked() { return SimClock::now(); }

// ---- held shares

void SimCpuLive::holdLocked(SimServer& s, unsigned pkg, const SimInstant& t) {
    PackageState& p = packages[pkg];
    const unsigned generation = SimClock::generation();
    // On the first hold, before the model is started, or after a clock switch, the package starts
    // afresh at t with the source's current shares and drops any queued changes.
    if (!live || !p.held || p.heldGeneration != generation) {
        // Nothing counted under earlier shares on this clock.
        p.held = true;
        p.heldGeneration = generation;
        p.sourceReadAt = p.answeredUpTo = t;
        p.changes.clear();
        takeShares(pkg, nullptr);
        return;
    }
    size_t due = 0;
    // Applies each change due by t, in order. Each one first charges all counters up to its
    // instant (or to the later instant already answered) under the shares in force, then installs
    // its own shares.
    for (; due < p.changes.size() && p.changes[due].at.micros <= t.micros; ++due)
        changeShares(s, pkg, p.changes[due].at, &p.changes[due].shares);
    p.changes.erase(p.changes.begin(), p.changes.begin() + long(due));
    // A reading of the load tells what ran since the previous one: it counts from the last
    // instant answered, which nothing read afterwards contradicts.
    if (t.micros >= p.sourceReadAt.micros + uint64_t(SimCpuLoad::kRefreshUs)) {
        // Example: with reads at sourceReadAt, at half the refresh interval after it and at the
        // full interval, only the third read re-reads the source. It charges only up to the second
        // read's instant, and the new shares count from there.
        changeShares(s, pkg, p.answeredUpTo, nullptr);
        p.sourceReadAt = t;
    }
    // answeredUpTo never moves back, so an earlier instant arriving from another thread does not
    // rewind it.
    p.answeredUpTo = laterOf(p.answeredUpTo, t);
}

void SimCpuLive::changeShares(SimServer& s, unsigned pkg, const SimInstant& at,
                              const std::vector<double>* from) {
    PackageState& p = packages[pkg];
    // A change dated before the instant already answered takes effect from that instant, so
    // nothing already reported is counted again.
    p.answeredUpTo = laterOf(p.answeredUpTo, at);
    chargeAll(s, pkg, p.answeredUpTo);
    takeShares(pkg, from);
}

void SimCpuLive::holdNow(SimServer& s, unsigned pkg) { holdLocked(s, pkg, nowLocked()); }

// Only the package's own processors are touched, and OS numbers beyond the shares vector are
// skipped.
void SimCpuLive::takeShares(unsigned pkg, const std::vector<double>* from) {
    for (unsigned core = 0; core < profile.coresPerPackage; ++core)
        for (unsigned slot = 0; slot < profile.threadsPerCore; ++slot) {
            const unsigned os = profile.osNumber(pkg, core, slot);
            if (os < shares.size()) shares[os] = from ? (*from)[os] : sourceShare(os);
        }
}

double SimCpuLive::sourceShare(unsigned os) {
    // A server larger than the machine shares its real processors, N modulo their count.
    double b = scriptedBusy ? scriptedBusy(os) : SimCpuLoad::instance().busyShare(os % machineCpus);
    // Clamps to 0..1; negative and non-finite values count as 0.
    return b < 0 || !std::isfinite(b) ? 0 : (b > 1 ? 1 : b);
}

double SimCpuLive::busyLocked(unsigned os) { return os < shares.size() ? shares[os] : 0; }

// ---- ground truth

double SimCpuLive::busy(SimServer& s, unsigned os) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    unsigned pkg = 0, core = 0, slot = 0;
    // An unknown OS number reports 0 without holding any package.
    if (!profile.locate(os, &pkg, &core, &slot)) return 0;
    holdNow(s, pkg);
    return busyLocked(os);
}

double SimCpuLive::coreBusy(SimServer& s, unsigned pkg, unsigned core) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdNow(s, pkg);
    return coreBusyLocked(pkg, core);
}

double SimCpuLive::coreBusyLocked(unsigned pkg, unsigned core) {
    // The threads' busy times taken as independent: the core idles only while all of them do.
    double idle = 1;
    // Example: two threads at 0.5 each leave an idle share of 0.5 * 0.5 = 0.25, so the core is
    // busy 0.75.
    for (unsigned t = 0; t < profile.threadsPerCore; ++t)
        idle *= 1 - busyLocked(profile.osNumber(pkg, core, t));
    return 1 - idle;
}

unsigned SimCpuLive::coreRatio(SimServer& s, unsigned pkg, unsigned core) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdNow(s, pkg);
    return coreRatioLocked(s, pkg, core);
}

unsigned SimCpuLive::coreRatioLocked(SimServer& s, unsigned pkg, unsigned core) {
    // A core below kActiveShare runs at the efficiency ratio, whatever the turbo settings say.
    if (coreBusyLocked(pkg, core) < kActiveShare) return profile.efficiencyRatio;
    unsigned os = profile.osNumber(pkg, 0, 0);
    // The ratio registers as software left them: turbo switch, turbo table by active cores.
    if (!profile.turboAvailable || (s.peekMsr(os, kMiscEnable) >> SimCpuRegs::kTurboDisableBit & 1))
        return byteOf(s.peekMsr(os, kPlatformInfo), 1);
    unsigned active = 0;
    for (unsigned c = 0; c < profile.coresPerPackage; ++c)
        if (coreBusyLocked(pkg, c) >= kActiveShare) ++active;
    uint64_t ratios = s.peekMsr(os, kTurboRatios);
    uint64_t counts = s.peekMsr(os, kTurboCores);
    // Byte i of the core-count register is the largest active count allowed for ratio byte i.
    // Example: counts 2, 4, … with 3 active cores pick ratio byte 1. More active cores than any
    // entry allows fall back to byte 7.
    for (unsigned i = 0; i < 8; ++i)
        if (active <= byteOf(counts, i)) return byteOf(ratios, i);
    return byteOf(ratios, 7);
}

double SimCpuLive::coreVolts(SimServer& s, unsigned pkg, unsigned core) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdNow(s, pkg);
    double nominal = 0;
    return voltsLocked(s, pkg, core, &nominal);
}

double SimCpuLive::voltsLocked(SimServer& s, unsigned pkg, unsigned core, double* withoutOffset) {
    *withoutOffset = kVoltsAtRatio0 + kVoltsPerRatio * coreRatioLocked(s, pkg, core);
    return *withoutOffset + offsetVolts(s, pkg, core, 0);
}

double SimCpuLive::busyCoresWatts(SimServer& s, unsigned pkg) {
    double watts = 0;
    for (unsigned c = 0; c < profile.coresPerPackage; ++c) {
        double nominal = 0;
        double v = voltsLocked(s, pkg, c, &nominal);
        // Busy power scales with (v/nominal)^2. Example: a -0.0625 V offset at 0.925 V gives
        // (0.8625/0.925)^2 ≈ 0.87.
        double scale = nominal > 0 ? (v / nominal) * (v / nominal) : 1;
        watts += coreBusyLocked(pkg, c) * profile.powerPerBusyCoreWatts * scale;
    }
    return watts;
}

double SimCpuLive::uncoreWatts(SimServer& s, unsigned pkg) {
    // The CLM domain is written in the package form.
    double scale = (kClmNominalVolts + offsetVolts(s, pkg, 0, 2)) / kClmNominalVolts;
    return (1 - kCoreIdlePowerShare) * profile.idlePowerWatts * scale * scale;
}

double SimCpuLive::packageWattsLocked(SimServer& s, unsigned pkg) {
    // Package power is the core domain's share of idle power, plus the uncore, plus the busy
    // cores; coreDomainWatts omits the uncore term.
    return kCoreIdlePowerShare * profile.idlePowerWatts + uncoreWatts(s, pkg) + busyCoresWatts(s, pkg);
}

double SimCpuLive::packageWatts(SimServer& s, unsigned pkg) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdNow(s, pkg);
    return packageWattsLocked(s, pkg);
}

double SimCpuLive::coreDomainWatts(SimServer& s, unsigned pkg) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdNow(s, pkg);
    return kCoreIdlePowerShare * profile.idlePowerWatts + busyCoresWatts(s, pkg);
}

double SimCpuLive::coreTemperature(SimServer& s, unsigned pkg, unsigned core) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return temperatureLocked(s, pkg, core);
}

double SimCpuLive::temperatureLocked(SimServer& s, unsigned pkg, unsigned core) {
    const SimInstant t = nowLocked();
    holdLocked(s, pkg, t);
    chargeTemperature(pkg, core, t);
    return cores[pkg * profile.coresPerPackage + core].temperature;
}

void SimCpuLive::chargeTemperature(unsigned pkg, unsigned core, const SimInstant& t) {
    CoreState& c = cores[pkg * profile.coresPerPackage + core];
    double seconds = 0, ticks = 0;
    c.thermalClock.step(t, &seconds, &ticks);  // no time on its first step
    double steady = profile.idleTemperature +
                    (profile.loadTemperature - profile.idleTemperature) * coreBusyLocked(pkg, core);
    // The gap to the steady temperature shrinks by the factor thermalShareLeft(seconds). Example:
    // idle 40, load 80 and busy 0.5 give a steady value of 60; a core at 40 with half the gap left
    // moves to 50.
    c.temperature = steady + (c.temperature - steady) * profile.thermalShareLeft(seconds);
}

// ---- counters

void SimCpuLive::bump(SimServer& s, unsigned cpu, unsigned msr, double* fraction, double amount,
                      uint64_t mask) {
    *fraction += amount;
    // Only whole counts reach the register, and the remainder carries in fraction. Example: three
    // amounts of 0.4 add 1 on the third call and keep 0.2.
    double whole = std::floor(*fraction);
    *fraction -= whole;
    if (whole <= 0) return;
    // The mask wraps the counter at its width. Example: a 32-bit energy counter at 0xFFFFFFFF plus
    // 2 reads 1.
    s.pokeMsr(cpu, msr, (s.peekMsr(cpu, msr) + uint64_t(whole)) & mask);
}

void SimCpuLive::syncThread(SimServer& s, unsigned os) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    unsigned pkg = 0, core = 0, slot = 0;
    if (os >= threads.size() || !profile.locate(os, &pkg, &core, &slot)) return;
    const SimInstant now = nowLocked();
    // Holding first lets any due share change charge every counter up to its own instant before
    // this thread is charged.
    holdLocked(s, pkg, now);
    chargeThread(s, pkg, core, os, now);
}

void SimCpuLive::chargeThread(SimServer& s, unsigned pkg, unsigned core, unsigned os, const SimInstant& now) {
    ThreadState& t = threads[os];
    double seconds = 0, ticks = 0;
    if (!t.clock.step(now, &seconds, &ticks)) return;
    double b = busyLocked(os);
    // Example: busy 0.5 for 0.01 s at ratio 30 gives 0.5 * 0.01 * 30 * 100e6 = 15,000,000 APERF
    // counts.
    double cycles = b * seconds * coreRatioLocked(s, pkg, core) * kReferenceHz;
    double references = b * ticks;  // MPERF and reference cycles count at the time-stamp rate
    bump(s, os, kMperf, &t.fraction[0], references, kAll);
    bump(s, os, kAperf, &t.fraction[1], cycles, kAll);

    // A fixed counter counts while the global control enables it and its own field names a ring.
    uint64_t global = s.peekMsr(os, kGlobalCtrl);
    uint64_t fixed = s.peekMsr(os, kFixedCtrl);
    // Amounts for fixed counters 0 to 3, in order: instructions, core cycles, reference cycles and
    // four times the core cycles.
    const double amounts[4] = {cycles * kInstructionsPerCycle, cycles, references, cycles * 4};
    for (unsigned n = 0; n < 4; ++n)
        if ((global >> (32 + n) & 1) && (fixed >> (4 * n) & 3) && s.msrDef(kFixedCtr0 + n))
            bump(s, os, kFixedCtr0 + n, &t.fraction[2 + n], amounts[n], kFixedWidth);
}

void SimCpuLive::syncCore(SimServer& s, unsigned pkg, unsigned core) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (pkg >= profile.packages || core >= profile.coresPerPackage) return;
    const SimInstant now = nowLocked();
    holdLocked(s, pkg, now);
    chargeCore(s, pkg, core, now);
}

void SimCpuLive::chargeCore(SimServer& s, unsigned pkg, unsigned core, const SimInstant& now) {
    CoreState& c = cores[pkg * profile.coresPerPackage + core];
    double seconds = 0, ticks = 0;
    if (!c.clock.step(now, &seconds, &ticks)) return;
    // Core residencies count only idle ticks, split between C6 and C1 by kCoreC6Share. They are
    // kept on the copy of the core's first thread.
    double idle = 1 - coreBusyLocked(pkg, core);
    unsigned os = profile.osNumber(pkg, core, 0);
    bump(s, os, kCoreC6, &c.fraction[0], kCoreC6Share * idle * ticks, kAll);
    bump(s, os, kCoreC1, &c.fraction[1], (1 - kCoreC6Share) * idle * ticks, kAll);
}

void SimCpuLive::syncPackage(SimServer& s, unsigned pkg) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (pkg >= profile.packages) return;
    const SimInstant now = nowLocked();
    holdLocked(s, pkg, now);
    chargePackage(s, pkg, now);
}

void SimCpuLive::chargePackage(SimServer& s, unsigned pkg, const SimInstant& now) {
    PackageState& p = packages[pkg];
    double seconds = 0, ticks = 0;
    if (!p.clock.step(now, &seconds, &ticks)) return;
    double allIdle = 1;
    // The package is idle only while every core is; core idle shares are taken as independent and
    // multiplied.
    for (unsigned c = 0; c < profile.coresPerPackage; ++c) allIdle *= 1 - coreBusyLocked(pkg, c);
    unsigned os = profile.osNumber(pkg, 0, 0);
    bump(s, os, kPkgC2, &p.fraction[0], kPackageC2Share * allIdle * ticks, kAll);
    bump(s, os, kPkgC6, &p.fraction[1], kPackageC6Share * allIdle * ticks, kAll);
    double unit = SimCpuRegs::energyUnit(profile);
    double busyWatts = busyCoresWatts(s, pkg);
    // Energy counts are watts times seconds times the profile's energy unit, with the remainder
    // carried in fractions between calls.
    bump(s, os, kPkgEnergy, &p.fraction[2], packageWattsLocked(s, pkg) * seconds * unit, kEnergyWidth);
    bump(s, os, kCoreEnergy, &p.fraction[3],
         (kCoreIdlePowerShare * profile.idlePowerWatts + busyWatts) * seconds * unit, kEnergyWidth);
}

// Brings every thread, core, core temperature and the package itself up to t. holdLocked's change
// path relies on this to settle all counters under the old shares.
void SimCpuLive::chargeAll(SimServer& s, unsigned pkg, const SimInstant& t) {
    for (unsigned core = 0; core < profile.coresPerPackage; ++core) {
        for (unsigned slot = 0; slot < profile.threadsPerCore; ++slot) {
            const unsigned os = profile.osNumber(pkg, core, slot);
            if (os < threads.size()) chargeThread(s, pkg, core, os, t);
        }
        chargeCore(s, pkg, core, t);
        chargeTemperature(pkg, core, t);
    }
    chargePackage(s, pkg, t);
}

// ---- status words

uint64_t SimCpuLive::perfStatus(SimServer& s, unsigned pkg, unsigned core, uint64_t stored) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    holdNow(s, pkg);
    double nominal = 0;
    double v = voltsLocked(s, pkg, core, &nominal);
    // Voltage goes into bits 47:32 in units of 1/8192 V and the ratio into bits 15:8; all other
    // stored bits are kept. Example: 0.925 V gives 7578.
    uint64_t raw = v > 0 ? uint64_t(std::llround(v * 8192)) & 0xFFFF : 0;
    uint64_t ratio = coreRatioLocked(s, pkg, core) & 0xFF;
    return (stored & ~(0xFF00ull | 0xFFFFull << 32)) | ratio << 8 | raw << 32;
}

unsigned SimCpuLive::tccOffset(SimServer& s, unsigned pkg) {
    // The offset is bits 29:24 of the temperature-target register of the package's first
    // processor.
    return unsigned(s.peekMsr(profile.osNumber(pkg, 0, 0), kTempTarget) >> 24) & 0x3F;
}

uint64_t SimCpuLive::thermStatus(double temperature, unsigned offset, uint64_t stored, uint64_t logBits) {
    double activation = double(profile.tjMax) - offset;
    uint64_t now = 0;
    // Throttling and PROCHOT are set at or above tjMax minus the offset, and the critical bit at
    // tjMax plus kCriticalAboveTjMax.
    if (temperature >= activation) now |= 1u | 1u << 2;
    if (temperature >= profile.tjMax + kCriticalAboveTjMax) now |= 1u << 4;
    double below = std::round(double(profile.tjMax) - temperature);
    // The readout is the number of degrees below tjMax, clamped to 0..127. Example: tjMax 100 at
    // 72.4 degrees reads 28.
    uint64_t dts = below <= 0 ? 0 : below >= 127 ? 127 : uint64_t(below);
    // An event sets its log bit, which stays until software clears it.
    uint64_t logs = (now << 1) & logBits;
    return (stored & ~(kNowBits | kDtsField)) | now | logs | dts << 16;
}

uint64_t SimCpuLive::coreThermStatus(SimServer& s, unsigned pkg, unsigned core, uint64_t stored) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    uint64_t v = thermStatus(temperatureLocked(s, pkg, core), tccOffset(s, pkg), stored,
                             SimCpuRegs::kCoreThermLogBits);
    // The word is stored back only when it changed, so log bits set here stay in the register
    // file.
    if (v != stored) s.pokeMsr(profile.osNumber(pkg, core, 0), 0x19C, v);
    return v;
}

uint64_t SimCpuLive::packageThermStatus(SimServer& s, unsigned pkg, uint64_t stored) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The package status follows its hottest core, each core's temperature being charged up to now
    // first.
    double hottest = -1e9;
    for (unsigned c = 0; c < profile.coresPerPackage; ++c)
        hottest = std::max(hottest, temperatureLocked(s, pkg, c));
    uint64_t v = thermStatus(hottest, tccOffset(s, pkg), stored, SimCpuRegs::kPkgThermLogBits);
    if (v != stored) s.pokeMsr(profile.osNumber(pkg, 0, 0), 0x1B1, v);
    return v;
}
