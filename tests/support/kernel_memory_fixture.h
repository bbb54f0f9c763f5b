#pragma once
// Helpers for the kernel memory tests: the process's mappings as /proc/self/maps lists
// them.
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_memory.h"

struct Mapping {
    uint64_t start, end;
    std::string perms;
};

inline std::vector<Mapping> processMappings() {
    std::vector<Mapping> out;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        size_t dash = range.find('-');
        out.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                       std::stoull(range.substr(dash + 1), nullptr, 16), perms});
    }
    return out;
}

// The mapping that holds `address`, or one with empty perms.
inline Mapping mappingAt(uint64_t address) {
    for (const Mapping& m : processMappings())
        if (address >= m.start && address < m.end) return m;
    return {0, 0, ""};
}
