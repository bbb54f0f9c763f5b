#pragma once
// The simulated server's MSR accesses as short texts ("W 0x1a0@3=0x..."), for tests that
// check which registers a front-end operation touched, in which order; and whether any
// register was read before the last write of an operation.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim_server.h"

struct MsrAccess {
    bool write;
    unsigned cpu;
    unsigned msr;
    uint64_t value;
};

// The server's MSR accesses to the given registers (all registers when msrs is empty), in
// order.
inline std::vector<MsrAccess> msrAccesses(SimServer& server, const std::vector<unsigned>& msrs = {}) {
    std::vector<MsrAccess> out;
    for (const SimAccessEntry& e : server.log().entries()) {
        if (e.space != SimSpace::Msr) continue;
        bool wanted = msrs.empty();
        for (unsigned m : msrs) wanted = wanted || e.address == m;
        if (wanted) out.push_back({e.write, e.cpu, static_cast<unsigned>(e.address), e.value});
    }
    return out;
}

inline std::string msrText(const MsrAccess& a) {
    char text[64];
    std::snprintf(text, sizeof text, "%c 0x%x@%u", a.write ? 'W' : 'R', a.msr, a.cpu);
    return text;
}

inline std::vector<std::string> msrTexts(const std::vector<MsrAccess>& accesses) {
    std::vector<std::string> out;
    for (const auto& a : accesses) out.push_back(msrText(a));
    return out;
}

// Whether any register access logged from sequence `from` on read a register before the last
// write among them (a read-back that did not wait for every write-back).
inline bool readBeforeTheLastWrite(SimServer& server, uint64_t from) {
    bool written = false;
    const std::vector<SimAccessEntry> entries = server.log().entries();
    for (auto e = entries.rbegin(); e != entries.rend() && e->sequence >= from; ++e) {
        if (!e->write && written) return true;
        written = written || e->write;
    }
    return false;
}
