// The peak-power cycle of processor tests 6 and 7: every round launches the kernels held at
// the start word, releases them after the pre-release time, kills every load after the burst
// time and pauses for the idle time, until the run's stop.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "release_priority.h"
#include "zorcli.h"
#include "zorgen.h"

namespace {

constexpr unsigned kRandomPreReleaseMs = 60;
constexpr unsigned kRandomBurstMs = 1000;
constexpr uint64_t kMicrosPerMs = 1000;

// A time of 0 asks for a random one below `limit`; reseeded with the current second, so
// rounds within one second draw the same value.
unsigned orRandom(unsigned ms, unsigned limit) {
    if (ms != 0) return ms;
    srand(unsigned(time(nullptr)));
    return unsigned(rand()) % limit;
}

// Each countdown line overwrites the one before (no line end).
void countdown(const ZORCli& z, unsigned ms) {
    if (z.quietMode || z.zormon) return;
    printf("\r%u ms", ms);
    fflush(stdout);
}

}  // namespace

void ZORGen::runPeakPowerCycle(unsigned preRelease, unsigned burst, unsigned idle) {
    ZORCli& z = *m_zorcli;
    RunStop& stop = z.runStop;
    while (!stop.requested()) {
        const unsigned held = orRandom(preRelease, kRandomPreReleaseMs);
        setStartWord(0);
        if (testOps.cpu() != 0 || stop.requested()) return;
        countdown(z, held);
        const bool stopped = releaseAndBurst(held * kMicrosPerMs, [&] {
            const unsigned loaded = orRandom(burst, kRandomBurstMs);
            countdown(z, loaded);
            return loaded * kMicrosPerMs;
        });
        if (stopped) return;
        // Every load goes, the memory and FPGA workers of the run too.
        m_workload.stopAllProcesses();
        countdown(z, idle);
        stop.sleepFor(idle * kMicrosPerMs);
    }
}

bool ZORGen::releaseAndBurst(uint64_t heldMicros, const std::function<uint64_t()>& burst) {
    RunStop& stop = m_zorcli->runStop;
    ReleasePriority priority;
    if (stop.sleepFor(heldMicros)) return true;
    const uint64_t burstMicros = burst();
    setStartWord(1);
    // Straight to sleep: with every processor loaded one load waits at the word for this
    // thread to leave its processor, and a sleep is the quickest way off it (putting the
    // ordinary policy back first costs that load a system call more).
    return stop.sleepFor(burstMicros);
}
