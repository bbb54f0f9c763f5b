#pragma once
// The busy share of the machine's real processors from /proc/stat, refreshed at most every
// 100 ms, so that the simulated counters follow the load that really runs here.
#include <mutex>
#include <string>
#include <vector>

class SimBusyShare {
public:
    // The process's reader of /proc/stat.
    static SimBusyShare& instance();

    // A reader of another file in the same format (for tests).
    explicit SimBusyShare(const std::string& path);

    // Share 0..1 of real processor cpu that was busy between the last two refreshes (before the
    // second refresh: since boot); 0 for a processor the file does not list.
    double share(unsigned cpu);

private:
    struct Times {
        unsigned long long busy = 0;
        unsigned long long total = 0;
    };
    void refresh();

    std::string path;
    std::mutex lock;
    std::vector<Times> last;
    std::vector<double> shares;
    long long refreshedUs = -1;
};
