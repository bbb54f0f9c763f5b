/*
 * Models a server's memory traffic, DIMM heating and DRAM energy from a profile, and keeps one
 * live model per server in a process-wide registry. Channel rates come either from scripted
 * figures or from the summed busy share of a package's processors, split evenly across the
 * populated channels. Temperatures, line counts and joules are derived from those rates over the
 * time since that figure's Stamp last stepped. Each figure keeps its own stamp, so reading one
 * counter never advances another. The clock, busy callback, script and per-figure state are used
 * under the object's lock.
 */
#include "sim/sim_memory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/sim_clock.h"
#include "sim/sim_cpu_load.h"
#include "sim/sim_profile_catalogue.h"

namespace {

// The registry maps a server's address to its memory. The lock guards it, and the function-local
// static is built on first use.
std::mutex memoryRegistryLock;
std::map<const SimServer*, std::shared_ptr<SimMemory>>& memoryRegistry() {
    static std::map<const SimServer*, std::shared_ptr<SimMemory>> r;
    return r;
}

double serverSeconds() { return SimClock::now().seconds(); }

// Bytes per counted line; linesSince turns MB/s into lines with it.
constexpr double kLineBytes = 64;

}  // namespace

SimMemory::SimMemory(const SimProfile& profile) : profile_(profile), clock(serverSeconds) {
    // A profile larger than the machine shares the real processors, N modulo their count.
    unsigned machine = simMachineCpus();
    // The ternary avoids a modulo by zero when simMachineCpus gives 0. Example: with 8 real
    // processors, simulated processor 11 follows the load of real processor 3.
    busy = [machine](unsigned os) { return SimCpuLoad::instance().busyShare(machine ? os % machine : os); };
    if (const char* text = getenv("ZOR_SIM_MEM_RATE")) {
        Rates r;
        // At least read and write must convert; persistent rates that are not given stay 0. Fewer
        // than two numbers leave the model following the load.
        if (sscanf(text, "%lf,%lf,%lf,%lf", &r.read, &r.write, &r.pmemRead, &r.pmemWrite) >= 2) script(r);
    }
}

std::shared_ptr<SimMemory> SimMemory::of(const SimServer& server) {
    std::lock_guard<std::mutex> guard(memoryRegistryLock);
    auto it = memoryRegistry().find(&server);
    // Null until attach has been called for this server.
    return it == memoryRegistry().end() ? nullptr : it->second;
}

void SimMemory::attach(const SimServer& server, std::shared_ptr<SimMemory> memory) {
    std::lock_guard<std::mutex> guard(memoryRegistryLock);
    // Replaces any memory attached earlier for the same server; holders of the old shared_ptr keep
    // it alive.
    memoryRegistry()[&server] = std::move(memory);
}

void SimMemory::script(const Rates& rates) {
    std::lock_guard<std::mutex> guard(lock);
    scripted = true;
    scriptRates = rates;
}

void SimMemory::unscript() {
    std::lock_guard<std::mutex> guard(lock);
    scripted = false;
}

void SimMemory::setClock(std::function<double()> seconds) {
    std::lock_guard<std::mutex> guard(lock);
    clock = std::move(seconds);
}

void SimMemory::setBusyShare(std::function<double(unsigned)> share) {
    std::lock_guard<std::mutex> guard(lock);
    busy = std::move(share);
}

double SimMemory::now() {
    std::lock_guard<std::mutex> guard(lock);
    return clock();
}

const SimDimm* SimMemory::dimmAt(unsigned mc, unsigned ch, unsigned slot) const {
    for (const SimDimm& d : profile_.dimms)
        if (d.controller == mc && d.channel == ch && d.slot == slot) return &d;
    return nullptr;
}

bool SimMemory::channelHasDimm(unsigned mc, unsigned ch) const {
    for (const SimDimm& d : profile_.dimms)
        if (d.controller == mc && d.channel == ch) return true;
    return false;
}

bool SimMemory::channelHasPersistent(unsigned mc, unsigned ch) const {
    for (const SimDimm& d : profile_.dimms)
        if (d.controller == mc && d.channel == ch && d.persistent) return true;
    return false;
}

// A sum, not an average, so it ranges from 0 up to the package's thread count; each fully busy
// thread adds kReadPerBusyMBps in channelRates.
double SimMemory::packageBusy(unsigned pkg) {
    double sum = 0;
    for (unsigned core = 0; core < profile_.coresPerPackage; ++core)
        for (unsigned t = 0; t < profile_.threadsPerCore; ++t) sum += busy(profile_.osNumber(pkg, core, t));
    return sum;
}

bool SimMemory::Stamp::step(double t, double* seconds) {
    *seconds = 0;
    const unsigned now = SimClock::generation();
    // A change of SimClock::generation restarts the stamp without charging anything, so time
    // measured on another clock base is never counted.
    if (at < 0 || generation != now) {
        at = t;
        generation = now;
        return false;
    }
    // A clock that went backwards charges nothing and keeps the later at, so the next step
    // measures from it.
    if (t < at) return false;
    *seconds = t - at;
    at = t;
    return true;
}

SimMemory::Rates SimMemory::channelRates(unsigned pkg, unsigned mc, unsigned ch) {
    Rates r;
    // A channel without a DIMM reports zero traffic, scripted or not.
    if (!channelHasDimm(mc, ch)) return r;
    // Reads only the profile, so it is done before the lock is taken.
    bool persistent = channelHasPersistent(mc, ch);
    std::lock_guard<std::mutex> guard(lock);
    if (scripted) {
        r = scriptRates;
    } else {
        unsigned channels = 0;
        for (unsigned c = 0; c < profile_.memControllers; ++c)
            for (unsigned h = 0; h < profile_.channelsPerController; ++h)
                channels += channelHasDimm(c, h) ? 1 : 0;
        double total = kIdleReadMBps + packageBusy(pkg) * kReadPerBusyMBps;
        // Example: 4 threads half busy (sum 2) and 6 populated channels give (120 + 2 × 2400) / 6
        // = 820 MB/s read, 328 write, 82 persistent read and 32.8 persistent write.
        r.read = total / (channels ? channels : 1);
        r.write = r.read * kWriteShare;
        r.pmemRead = r.read * kPmemShare;
        r.pmemWrite = r.write * kPmemShare;
    }
    // This applies to scripted rates too, as the header's "only where a persistent DIMM sits"
    // requires.
    if (!persistent) r.pmemRead = r.pmemWrite = 0;
    return r;
}

double SimMemory::dimmTemperature(unsigned pkg, unsigned mc, unsigned ch, unsigned slot) {
    const SimDimm* d = dimmAt(mc, ch, slot);
    if (!d) return 0;
    Rates r = channelRates(pkg, mc, ch);
    double load = (r.read + r.write + r.pmemRead + r.pmemWrite) / kChannelPeakMBps;
    double target = d->temperature + kDimmRiseC * (load > 1 ? 1 : load);
    std::lock_guard<std::mutex> guard(lock);
    Slot& s = slots[std::make_tuple(pkg, mc, ch, slot)];
    // On first use the DIMM starts at its profile temperature, not at 0.
    if (s.stamp.at < 0) s.temperature = d->temperature;
    double seconds = 0;
    s.stamp.step(clock(), &seconds);  // no time on its first step
    // The gap to the target is scaled by the profile's share left after the elapsed seconds, so
    // the temperature approaches the target without stepping past it.
    s.temperature = target + (s.temperature - target) * profile_.thermalShareLeft(seconds);
    return s.temperature;
}

double SimMemory::dramWatts(unsigned pkg) {
    double bw = 0, peak = 0;
    for (unsigned mc = 0; mc < profile_.memControllers; ++mc) {
        for (unsigned ch = 0; ch < profile_.channelsPerController; ++ch) {
            if (!channelHasDimm(mc, ch)) continue;
            Rates r = channelRates(pkg, mc, ch);
            bw += r.read + r.write + r.pmemRead + r.pmemWrite;
            peak += kChannelPeakMBps;
        }
    }
    double load = peak > 0 ? bw / peak : 0;
    // A 15% floor plus up to 60% with load, so full load draws 75% of the DRAM TDP.
    return profile_.dramTdpWatts * (0.15 + 0.6 * (load > 1 ? 1 : load));
}

uint64_t SimMemory::linesSince(unsigned pkg, unsigned mc, unsigned ch, unsigned counter, unsigned kind) {
    Rates r = channelRates(pkg, mc, ch);
    double mbps[4] = {r.read, r.write, r.pmemRead, r.pmemWrite};
    // A kind of 4 or more counts nothing but still steps the stamp, so time spent frozen or
    // unarmed is never charged later. Example: 820 MB/s of reads is 820e6 / 64 = 12,812,500 lines
    // per second.
    double rate = kind < 4 ? mbps[kind] * 1e6 / kLineBytes : 0;
    std::lock_guard<std::mutex> guard(lock);
    Counter& c = counters[std::make_tuple(pkg, mc, ch, counter)];
    double seconds = 0;
    // When the stamp restarts, lines and therefore carry drop to 0, and any fraction from before
    // is lost.
    double lines = c.stamp.step(clock(), &seconds) ? rate * seconds + c.carry : 0;
    if (lines < 0) lines = 0;
    uint64_t whole = static_cast<uint64_t>(lines);
    // The fraction below a whole line is kept for the next call, so slow rates still add up over
    // many reads.
    c.carry = lines - double(whole);
    return whole;
}

double SimMemory::dramJoulesSince(unsigned pkg) {
    double watts = dramWatts(pkg);
    std::lock_guard<std::mutex> guard(lock);
    double seconds = 0;
    // A package's stamp is created on its first call, which charges nothing.
    double joules = dramAt[pkg].step(clock(), &seconds) ? watts * seconds : 0;
    return joules > 0 ? joules : 0;
}
