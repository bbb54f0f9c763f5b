/*
 * Every call takes the mutex. add stamps each entry with the next sequence number and drops the
 * oldest once the ring is full. clear empties the ring but keeps the counter, so total counts
 * every add ever made.
 */
#include "sim/sim_access_log.h"

void SimAccessLog::add(SimAccessEntry entry) {
    std::lock_guard<std::mutex> g(lock);
    entry.sequence = next++;
    if (ring.size() == kCapacity) ring.pop_front();
    ring.push_back(entry);
}

std::vector<SimAccessEntry> SimAccessLog::entries() const {
    std::lock_guard<std::mutex> g(lock);
    return std::vector<SimAccessEntry>(ring.begin(), ring.end());
}

void SimAccessLog::clear() {
    std::lock_guard<std::mutex> g(lock);
    ring.clear();
}

uint64_t SimAccessLog::total() const {
    std::lock_guard<std::mutex> g(lock);
    return next;
}
