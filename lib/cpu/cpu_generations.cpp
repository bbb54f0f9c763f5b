#include "cpu_generations.h"

namespace {

template <class T>
CPU* make(unsigned pkg, IMSR* imsr, CPUTopology* topology) {
    return new T(pkg, imsr, topology);
}

enum Generation {
    TARNWICK, TARNWICK_EP, OSKARDEN_EP, OSKARDEN_EP_FIXED_DRAM, PELLMONT_U, CORVATH_EP, CORVATH_U, NORDALE_SP,
    QUORVEL_SP, GENERIC
};

constexpr BusNumbers kOne = BusNumbers::OneIn300;

// class, signatures, package / core / uncore / DRAM energy, uncore turbo, graphics, CAPID count,
// fixed DRAM energy unit, bus numbers, memory counter tables
const CPUGeneration kGenerations[] = {
    {"TarnwickCPU", {0x206A0}, true, true, true, false, false, false, 7, false, kOne, false, make<TarnwickCPU>},
    {"TarnwickEPCPU", {0x206D0, 0x306A0, 0x306E0}, true, true, false, true, false, false, 7, false, kOne, false,
     make<TarnwickEPCPU>},
    {"OskardenEPCPU", {0x306C0}, true, false, false, true, true, false, 7, false, kOne, false, make<OskardenEPCPU>},
    {"OskardenEPCPU", {0x306F0, 0x40660, 0x406F0}, true, false, false, true, true, false, 7, true, kOne, false,
     make<OskardenEPCPU>},
    {"PellmontUCPU", {0x306D0}, true, true, false, true, true, true, 7, false, kOne, false, make<PellmontUCPU>},
    {"CorvathEPCPU", {0x50650}, true, false, false, true, true, false, 8, true, BusNumbers::SixIn300, true,
     make<CorvathEPCPU>},
    {"CorvathUCPU", {0x406E0}, true, true, false, true, true, true, 8, false, kOne, false, make<CorvathUCPU>},
    {"NordaleSPCPU", {0x606A0, 0x606C0}, true, false, false, true, true, false, 11, true, BusNumbers::SixIn128, true,
     make<NordaleSPCPU>},
    {"QuorvelSPCPU", {0x806F0}, true, false, false, true, true, false, 11, true, BusNumbers::SixIn128, true,
     make<QuorvelSPCPU>},
    {"GenericVarnoCPU", {}, true, false, false, true, false, false, 1, false, kOne, false, make<GenericVarnoCPU>},
};

}  // namespace

const CPUGeneration& cpuGenerationOf(uint32_t familyModel) {
    for (const CPUGeneration& g : kGenerations)
        for (uint32_t s : g.signatures)
            if (s != 0 && s == familyModel) return g;
    return kGenerations[GENERIC];
}

void CPU::applyGeneration(const CPUGeneration& g) {
    pkgEnergySupported = g.pkgEnergy;
    coreEnergySupported = g.coreEnergy;
    uncoreEnergySupported = g.uncoreEnergy;
    dramEnergySupported = g.dramEnergy;
    uncoreTurboSupported = g.uncoreTurbo;
    intGraphicPresent = g.intGraphic;
    maxCAPID = g.maxCAPID;
    busFrequency = 100000000.0;
    initStatic();
}

CPU* CPU::createInstance(unsigned pkg, IMSR* imsr, CPUTopology* topology) {
    // The signature is only known once a processor has been identified.
    CPU* probe = new CPU(pkg, imsr, topology);
    const CPUGeneration& g = cpuGenerationOf(probe->getCPUSignature() & 0xFFFFFFF0u);
    delete probe;
    return g.create(pkg, imsr, topology);
}

#define ZOR_DEFINE_CPU_GENERATION(Name, row)                                                \
    Name::Name(unsigned pkg, IMSR* imsr, CPUTopology* topology) : CPU(pkg, imsr, topology) { \
        applyGeneration(kGenerations[row]);                                                 \
    }                                                                                       \
    Name::~Name() = default;

ZOR_DEFINE_CPU_GENERATION(TarnwickCPU, TARNWICK)
ZOR_DEFINE_CPU_GENERATION(TarnwickEPCPU, TARNWICK_EP)
ZOR_DEFINE_CPU_GENERATION(OskardenEPCPU, OSKARDEN_EP)
ZOR_DEFINE_CPU_GENERATION(PellmontUCPU, PELLMONT_U)
ZOR_DEFINE_CPU_GENERATION(CorvathEPCPU, CORVATH_EP)
ZOR_DEFINE_CPU_GENERATION(CorvathUCPU, CORVATH_U)
ZOR_DEFINE_CPU_GENERATION(NordaleSPCPU, NORDALE_SP)
ZOR_DEFINE_CPU_GENERATION(QuorvelSPCPU, QUORVEL_SP)
ZOR_DEFINE_CPU_GENERATION(GenericVarnoCPU, GENERIC)
