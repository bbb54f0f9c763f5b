#pragma once
// A package of a simulated server with the models the chipset and the generation tests
// stand on: the profile's processor identified through the doors, its chipset and sampler.
#include <memory>
#include <vector>

#include "chipset.h"
#include "cpuutil.h"
#include "sim_cpu_fixture.h"

class SimChipsetMachine {
public:
    explicit SimChipsetMachine(const SimProfile& p) : identity(p), machine(p, false) {
        machine.msr.initialize();
    }

    std::unique_ptr<CPU> cpu(unsigned pkg = 0) { return machine.cpu(pkg); }
    std::unique_ptr<Chipset> chipset(int socket, CPU* cpu0, CPU* cpu) {
        return std::unique_ptr<Chipset>(new Chipset(socket, cpu0, cpu, &machine.msr));
    }

    SimServer& server() { return machine.server; }
    IMSR* msr() { return &machine.msr; }
    CPUTopology* topology() { return &machine.topology; }

    // Accesses logged since mark().
    uint64_t mark() { return machine.server.log().total(); }
    std::vector<SimAccessEntry> accessesSince(uint64_t mark) {
        std::vector<SimAccessEntry> out;
        for (const auto& e : machine.server.log().entries())
            if (e.sequence >= mark) out.push_back(e);
        return out;
    }

private:
    SimProfileOverride identity;  // the identification doors answer for this profile
    SimCpuMachine machine;
};
