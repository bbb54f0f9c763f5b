#pragma once
// The simulated server's record of every register access, in order, for tests to read.
// Bounded: the oldest entries give way on long runs.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sim/sim_register.h"

struct SimAccessEntry {
    uint64_t sequence = 0;
    SimSpace space = SimSpace::Msr;
    bool write = false;
    bool ok = false;
    bool undefined = false;  // the server defines no such register, device or memory
    unsigned cpu = 0;        // MSR: OS processor
    int segment = 0;         // PCI
    unsigned bus = 0, device = 0, function = 0;
    uint64_t address = 0;  // MSR number, configuration offset, physical address
    unsigned size = 8;     // bytes
    uint64_t value = 0;    // read: what was returned; write: what software wrote
};

class SimAccessLog {
public:
    static constexpr size_t kCapacity = 1 << 16;

    void add(SimAccessEntry entry);
    std::vector<SimAccessEntry> entries() const;
    void clear();
    uint64_t total() const;

private:
    mutable std::mutex lock;
    std::deque<SimAccessEntry> ring;
    uint64_t next = 0;
};
