#pragma once
// A simulated server with the processor model on top: the profile, its register file behind
// SimMSR, and a topology. The topology is either probed through the doors (build) or laid
// out from the profile's APIC IDs, so servers larger than the machine can be modelled too.
#include <memory>
#include <string>

#include "cpu.h"
#include "cputopology.h"
#include "sim/sim_msr.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_choice.h"
#include "sim/sim_server.h"

inline SimProfile simProfileNamed(const char* name) {
    SimProfile p;
    simBuiltinProfile(name, simMachineCpus(), &p);
    return p;
}

// A fixed-size server of the given shape, whatever the machine.
inline SimProfile simProfileShaped(unsigned packages, unsigned cores, unsigned threads) {
    SimProfile p = simProfileNamed("large");
    p.adaptive = false;
    p.packages = packages;
    p.coresPerPackage = cores;
    p.threadsPerCore = threads;
    p.busNumbers.resize(packages, p.busNumbers.front());
    return p;
}

// The topology of the profile as the probe would find it on a machine of that size.
inline void layOutTopology(const SimProfile& p, CPUTopology& topo) {
    topo.hasLeafB = true;
    topo.smtShift = p.smtShift();
    topo.smtMask = (1u << p.smtShift()) - 1;
    topo.pkgShift = p.packageShift();
    topo.pkgMask = ~((1u << p.packageShift()) - 1);
    topo.coreMask = ~topo.pkgMask & ~topo.smtMask;
    for (unsigned os = 0; os < p.logicalCount(); ++os) {
        auto* node = new TopologyNode;
        node->apicId = p.x2apicId(os);
        node->pkgId = (node->apicId & topo.pkgMask) >> topo.pkgShift;
        node->coreId = (node->apicId & topo.coreMask) >> topo.smtShift;
        node->smtId = node->apicId & topo.smtMask;
        node->osNumber = os;
        if (topo.threadTail)
            topo.threadTail->next = node;
        else
            topo.threadHead = node;
        topo.threadTail = node;
    }
    topo.analyzeHierarchy();
}

struct SimCpuMachine {
    SimProfile profile;
    SimServer server;
    SimMSR msr;
    CPUTopology topology;

    // probe: build the topology through the doors (the profile must be the process's).
    SimCpuMachine(const SimProfile& p, bool probe) : profile(p), server(profile, ""), msr(server) {
        if (probe)
            topology.build();
        else
            layOutTopology(profile, topology);
    }
    // The process's own simulated server, probed.
    SimCpuMachine() : SimCpuMachine(simCurrentProfile(), true) {}

    std::unique_ptr<CPU> cpu(unsigned pkg = 0) {
        return std::unique_ptr<CPU>(CPU::createInstance(pkg, &msr, &topology));
    }
};
