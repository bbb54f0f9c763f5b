/*
 * Keeps a busy share per processor from a file in /proc/stat format. busyShare takes the lock and
 * rereads the file only when kRefreshUs has passed. refreshLocked turns the change in busy and
 * total ticks since its previous reading into a clamped 0..1 share.
 */
#include "sim/sim_cpu_load.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

SimCpuLoad& SimCpuLoad::instance() {
    static SimCpuLoad load;
    return load;
}

double SimCpuLoad::busyShare(unsigned cpu) {
    std::lock_guard<std::mutex> guard(lock);
    long long now = nowUs();
    // A stamp of -1 means no reading yet, so the first call always reads. A failed open still
    // moves the stamp, so the next try waits a full interval.
    if (lastRefreshUs < 0 || now - lastRefreshUs >= kRefreshUs) {
        refreshLocked();
        lastRefreshUs = now;
    }
    return cpu < share.size() ? share[cpu] : 0.0;
}

void SimCpuLoad::refreshLocked() {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned cpu;
        unsigned long long v[8] = {};
        // Only per-processor lines such as "cpu3 ..." are used; the aggregate line has a space
        // after "cpu" and is skipped.
        if (strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
        // Lines with fewer than the number and four times are skipped because idle is then
        // unknown; absent later fields stay zero.
        if (sscanf(line + 3, "%u %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3],
                   &v[4], &v[5], &v[6], &v[7]) < 5)
            continue;
        Times t;
        for (unsigned long long x : v) t.total += x;
        t.busy = t.total - v[3] - v[4];  // all but idle and iowait
        if (cpu >= last.size()) {
            last.resize(cpu + 1);
            share.resize(cpu + 1, 0.0);
        }
        unsigned long long dt = t.total - last[cpu].total;
        // A first sighting only records times. Later, busy 150→250 over total 1000→1400 gives
        // 100/400 = 0.25.
        if (last[cpu].total != 0 && dt > 0) {
            double s = double(t.busy - last[cpu].busy) / double(dt);
            share[cpu] = s < 0 ? 0 : (s > 1 ? 1 : s);
        }
        last[cpu] = t;
    }
    fclose(f);
}
