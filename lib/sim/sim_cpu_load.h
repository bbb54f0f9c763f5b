#pragma once
// The busy share of the machine's real processors, read from /proc/stat at most every
// 100 ms, so that simulated counters follow the load that really runs.
#include <mutex>
#include <string>
#include <vector>

class SimCpuLoad {
public:
    // The shortest time between two readings of the file.
    static constexpr long long kRefreshUs = 100000;

    // The process's reader.
    static SimCpuLoad& instance();

    // A reader of a file in the format of /proc/stat (tests give their own).
    explicit SimCpuLoad(const std::string& path = "/proc/stat") : path(path) {}

    // Busy share 0..1 of real processor cpu over the last refresh interval; 0 when unknown.
    double busyShare(unsigned cpu);

private:
    struct Times {
        unsigned long long busy = 0;
        unsigned long long total = 0;
    };
    void refreshLocked();

    std::string path;
    std::mutex lock;
    std::vector<Times> last;
    std::vector<double> share;
    long long lastRefreshUs = -1;
};
