#pragma once
// The live side of the simulated processors: counters that advance with time and with the
// busy share of each logical processor, P-state ratio and voltage, energy, temperatures
// that move toward a steady state with a time constant, and thermal status bits. Power
// grows with the square of the voltage: the core domain's offset of each core scales its busy
// power, the CLM domain's offset the package's power outside the cores.
//
// Each counter is the integral over time of what the busy shares make of it, so that reads
// at any instants agree with each other as a processor's counters do (residencies and C0
// never add up to more than the time-stamp counter's ticks, APERF never outruns the top ratio
// over MPERF's time). A package holds the busy shares of its processors fixed between two
// readings of their source, at least a refresh interval apart: the shares read at an instant
// count from the last instant the package answered for (they tell what ran since the previous
// reading), and scripted ones from the instant a test gives them. Before its shares change,
// every counter and temperature of the package is brought up to that instant under the old
// ones. In between, counters are brought up to date lazily, when software reads or writes
// one of them. Their values live in the server's register file like any other register; only
// the bookkeeping (when each copy was last brought up to date, fractions of a count,
// temperatures, the held shares) lives here.
//
// The process's own server runs live from the start (its hardware-access door starts it); a
// server a unit test builds holds the plain stored values until the test calls start(). A
// test may also replace the inputs: setBusyShare scripts the busy share per processor, and
// scriptClock stops the server's time base (sim_clock.h) so that advanceClock moves it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_clock.h"
#include "sim/sim_profile.h"

class SimServer;

class SimCpuLive {
public:
    static constexpr double kReferenceHz = 100e6;         // one ratio step
    static constexpr double kInstructionsPerCycle = 1.6;  // of a busy thread
    static constexpr double kActiveShare = 0.05;          // a core busier than this runs at turbo
    static constexpr double kCoreC6Share = 0.8;           // of a core's idle time; the rest is C1
    static constexpr double kPackageC6Share = 0.7;        // of the time every core is idle
    static constexpr double kPackageC2Share = 0.2;
    static constexpr double kCoreIdlePowerShare = 0.6;  // of the idle power, in the core domain
    static constexpr double kCriticalAboveTjMax = 5;    // degrees
    static constexpr double kVoltsAtRatio0 = 0.55;
    static constexpr double kVoltsPerRatio = 0.0125;
    static constexpr double kClmNominalVolts = 0.9;  // the CLM domain's voltage without offset

    explicit SimCpuLive(const SimProfile& profile);
    // A clock this model scripted goes back to the real one with it.
    ~SimCpuLive();
    SimCpuLive(const SimCpuLive&) = delete;
    SimCpuLive& operator=(const SimCpuLive&) = delete;

    // The model of a server (null when none was attached), and the attachment by its populator.
    static std::shared_ptr<SimCpuLive> of(const SimServer& server);
    static void attach(const SimServer& server, const std::shared_ptr<SimCpuLive>& live);

    // Until started, every register reads its stored value and nothing advances.
    void start();
    bool running();

    // ---- Inputs
    // Busy share 0..1 per OS processor, from the caller's instant on; an empty function goes
    // back to the real busy share.
    void setBusyShare(std::function<double(unsigned os)> share);
    // Stops the process's simulated clock at 0 s with a time-stamp counter of tscHz, until this
    // model ends; advanceClock moves it on.
    void scriptClock(double tscHz);
    void advanceClock(double seconds);
    SimInstant now();

    // ---- Register views, called by the register hooks
    // Bring the thread's (APERF, MPERF, enabled fixed counters), the core's (C1, C6
    // residency) or the package's (package C2/C6 residency, package and core energy)
    // counters up to now.
    void syncThread(SimServer& s, unsigned os);
    void syncCore(SimServer& s, unsigned pkg, unsigned core);
    void syncPackage(SimServer& s, unsigned pkg);
    // Status words with their live fields put over the stored value; log bits are stored.
    uint64_t perfStatus(SimServer& s, unsigned pkg, unsigned core, uint64_t stored);
    uint64_t coreThermStatus(SimServer& s, unsigned pkg, unsigned core, uint64_t stored);
    uint64_t packageThermStatus(SimServer& s, unsigned pkg, uint64_t stored);

    // ---- Ground truth, as of now: the shares the package holds
    double busy(SimServer& s, unsigned os);
    double coreBusy(SimServer& s, unsigned pkg, unsigned core);  // share of time any of its threads is busy
    unsigned coreRatio(SimServer& s, unsigned pkg, unsigned core);
    double coreVolts(SimServer& s, unsigned pkg, unsigned core);
    double packageWatts(SimServer& s, unsigned pkg);
    double coreDomainWatts(SimServer& s, unsigned pkg);
    double coreTemperature(SimServer& s, unsigned pkg, unsigned core);

private:
    struct Clocked {
        bool started = false;
        unsigned generation = 0;
        SimInstant last;
        // Seconds and time-stamp ticks since the last step; false on the first step and on
        // the first after the clock switched between real and scripted.
        bool step(const SimInstant& t, double* seconds, double* ticks);
    };
    struct ThreadState {
        Clocked clock;
        double fraction[6] = {};
    };
    struct CoreState {
        Clocked clock;
        double fraction[2] = {};
        Clocked thermalClock;
        double temperature = 0;
    };
    // Busy shares per OS processor that a test scripted for an instant.
    struct ShareChange {
        SimInstant at;
        std::vector<double> shares;
    };
    struct PackageState {
        Clocked clock;
        double fraction[4] = {};
        // The shares of its processors, held on the clock of heldGeneration: when their
        // source was last read, the latest instant anything of the package was answered for,
        // and scripted changes waiting until an instant at or after theirs is seen.
        bool held = false;
        unsigned heldGeneration = 0;
        SimInstant sourceReadAt;
        SimInstant answeredUpTo;
        std::vector<ShareChange> changes;
    };

    SimInstant nowLocked();
    // Every counter counts from now on.
    void restartClocks();
    // The shares package pkg holds to answer for instant t: scripted changes due by then, and
    // a new reading of the source once the refresh interval has passed.
    void holdLocked(SimServer& s, unsigned pkg, const SimInstant& t);
    void holdNow(SimServer& s, unsigned pkg);
    // New shares from instant `at` (or the last instant answered, if later), after every
    // counter of the package was brought up to it under the old ones.
    void changeShares(SimServer& s, unsigned pkg, const SimInstant& at, const std::vector<double>* from);
    // The package's processors take their shares from `from` (per OS processor), or from the
    // source when null.
    void takeShares(unsigned pkg, const std::vector<double>* from);
    double sourceShare(unsigned os);
    double busyLocked(unsigned os);
    double coreBusyLocked(unsigned pkg, unsigned core);
    unsigned coreRatioLocked(SimServer& s, unsigned pkg, unsigned core);
    double voltsLocked(SimServer& s, unsigned pkg, unsigned core, double* withoutOffset);
    double busyCoresWatts(SimServer& s, unsigned pkg);
    // The package's idle power outside the core domain, which the CLM voltage offset scales.
    double uncoreWatts(SimServer& s, unsigned pkg);
    double packageWattsLocked(SimServer& s, unsigned pkg);
    double temperatureLocked(SimServer& s, unsigned pkg, unsigned core);
    // Bring a thread's, a core's (residencies, temperature) or the package's counters, or all
    // of a package's, up to instant t under the held shares.
    void chargeThread(SimServer& s, unsigned pkg, unsigned core, unsigned os, const SimInstant& t);
    void chargeCore(SimServer& s, unsigned pkg, unsigned core, const SimInstant& t);
    void chargeTemperature(unsigned pkg, unsigned core, const SimInstant& t);
    void chargePackage(SimServer& s, unsigned pkg, const SimInstant& t);
    void chargeAll(SimServer& s, unsigned pkg, const SimInstant& t);
    uint64_t thermStatus(double temperature, unsigned tccOffset, uint64_t stored, uint64_t logBits);
    unsigned tccOffset(SimServer& s, unsigned pkg);
    // Adds amount (with the fraction carried from before) to a register copy, within mask.
    static void bump(SimServer& s, unsigned cpu, unsigned msr, double* fraction, double amount,
                     uint64_t mask);

    SimProfile profile;
    unsigned machineCpus;  // counted once: counting reads the system's files
    std::recursive_mutex lock;
    bool live = false;
    std::function<double(unsigned)> scriptedBusy;
    bool scriptedClock = false;
    std::vector<ThreadState> threads;
    std::vector<CoreState> cores;
    std::vector<PackageState> packages;
    std::vector<double> shares;  // per OS processor, as its package holds it
};
