/*
 * Turns the cumulative per-processor times of /proc/stat into busy shares. share() rereads the
 * file once 100 ms have passed since the last read, and refresh() compares each cpuN line with the
 * previous reading kept in last. One mutex covers the timer and both vectors.
 */
#include "sim/sim_busy_share.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr long long kRefreshUs = 100000;

long long monotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

SimBusyShare& SimBusyShare::instance() {
    static SimBusyShare reader("/proc/stat");
    return reader;
}

SimBusyShare::SimBusyShare(const std::string& file) : path(file) {}

double SimBusyShare::share(unsigned cpu) {
    std::lock_guard<std::mutex> guard(lock);
    long long now = monotonicUs();
    // refreshedUs starts at -1, so the first call always reads the file.
    if (refreshedUs < 0 || now - refreshedUs >= kRefreshUs) {
        refresh();
        refreshedUs = now;
    }
    // A processor past the highest one listed gives 0.
    return cpu < shares.size() ? shares[cpu] : 0.0;
}

void SimBusyShare::refresh() {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        // Only "cpu" followed by a digit passes, which skips the aggregate "cpu " line.
        if (strncmp(line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9') continue;
        unsigned cpu = 0;
        unsigned long long v[8] = {};
        // The processor number plus at least four times are needed; fields that are absent stay 0.
        if (sscanf(line + 3, "%u %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4],
                   &v[5], &v[6], &v[7]) < 5)
            continue;
        Times t;
        for (unsigned long long x : v) t.total += x;
        t.busy = t.total - v[3] - v[4];  // all but idle and I/O wait
        if (cpu >= last.size()) {
            last.resize(cpu + 1);
            shares.resize(cpu + 1, 0.0);
        }
        // The first reading compares with boot (all zeros).
        if (t.total > last[cpu].total && t.busy >= last[cpu].busy) {
            // A share is only computed when the total advanced and busy did not go backwards;
            // otherwise the old share stays. For example, busy going from 100 to 150 while the
            // total goes from 1000 to 1200 gives 50/200 = 0.25.
            double s = double(t.busy - last[cpu].busy) / double(t.total - last[cpu].total);
            shares[cpu] = s > 1 ? 1 : s;
        }
        last[cpu] = t;
    }
    fclose(f);
}
