#pragma once
// One package of a simulated server with its memory model on top, every transfer going
// through a ScriptedMSR so that tests can script register values and read the log.
#include <memory>

#include "chipset.h"
#include "cpu.h"
#include "mem.h"
#include "memutil.h"
#include "scripted_msr.h"
#include "sim_chipset_fixture.h"

inline SimProfile simProfileSigned(const char* name, uint32_t signature) {
    SimProfile p = simProfileNamed(name);
    p.signature = signature;
    return p;
}

class SimMemMachine {
public:
    explicit SimMemMachine(const SimProfile& p) : pkg(p), msr(pkg.msr()) {
        cpu.reset(CPU::createInstance(0, &msr, pkg.topology()));
    }

    // The chipset and the memory model, built as the system model builder builds them.
    MEM& build() {
        chipset.reset(new Chipset(0, cpu.get(), cpu.get(), &msr));
        mem.reset(MEM::createInstance(cpu.get(), chipset.get(), &msr, pkg.topology()));
        mem->init();
        return *mem;
    }
    MEMUtil& sampler() {
        util.reset(new MEMUtil(cpu.get(), mem.get(), chipset.get(), &msr, pkg.topology()));
        return *util;
    }

    SimServer& server() { return pkg.server(); }

    SimChipsetMachine pkg;
    ScriptedMSR msr;
    std::unique_ptr<CPU> cpu;
    std::unique_ptr<Chipset> chipset;
    std::unique_ptr<MEM> mem;
    std::unique_ptr<MEMUtil> util;
};
