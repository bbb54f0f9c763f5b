#include "mem_generations.h"

#include "cpu.h"

namespace {

template <class T>
MEM* make(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology) {
    return new T(cpu, chipset, hwAccess, topology);
}

enum Generation { GENERIC, TARNWICK, TARNWICK_EP, MERROW_EP, OSKARDEN_EP, CORVATH_EP, NORDALE_SP, QUORVEL_SP };

// class, signatures, DRAM energy, DIMM temperature, controllers, channels, slots, MXBs, MXB channels
const MemGeneration kGenerations[] = {
    {"GenericMEM", {}, true, false, 2, 2, 3, 0, 0, make<GenericMEM>},
    {"TarnwickMEM", {0x206A0}, true, false, 2, 4, 3, 0, 4, make<TarnwickMEM>},
    {"TarnwickEPMEM", {0x206D0}, true, true, 2, 4, 3, 0, 4, make<TarnwickEPMEM>},
    {"MerrowEPMEM", {0x306E0}, true, true, 2, 4, 3, 4, 2, make<MerrowEPMEM>},
    {"OskardenEPMEM", {0x306C0, 0x306F0, 0x40660, 0x406F0}, true, true, 2, 4, 3, 4, 2, make<OskardenEPMEM>},
    {"CorvathEPMEM", {0x50650}, true, true, 2, 3, 2, 0, 0, make<CorvathEPMEM>},
    {"NordaleSPMEM", {0x606A0, 0x606C0}, true, true, 4, 2, 2, 0, 0, make<NordaleSPMEM>},
    {"QuorvelSPMEM", {0x806F0}, true, true, 4, 2, 2, 0, 0, make<QuorvelSPMEM>},
};

}  // namespace

const MemGeneration& memGenerationOf(uint32_t familyModel) {
    for (const MemGeneration& g : kGenerations)
        for (uint32_t s : g.signatures)
            if (s != 0 && s == familyModel) return g;
    return kGenerations[GENERIC];
}

MEM* MEM::createInstance(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology) {
    return memGenerationOf(cpu->getCPUSignature() & 0xFFFFFFF0u).create(cpu, chipset, hwAccess, topology);
}

#define ZOR_DEFINE_MEM_GENERATION(Name, row)                                         \
    Name::Name(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology)    \
        : MEM(cpu, chipset, hwAccess, topology) {                                    \
        const MemGeneration& g = kGenerations[row];                                  \
        dramEnergySupported = g.dramEnergy;                                          \
        dimmTempSupported = g.dimmTemperature;                                       \
        numMCs = g.controllers;                                                      \
        maxChannels = g.channels;                                                    \
        maxSlots = g.slots;                                                          \
        maxMXBs = g.mxbs;                                                            \
        maxMXBChannels = g.mxbChannels;                                              \
    }                                                                                \
    Name::~Name() = default;

ZOR_DEFINE_MEM_GENERATION(GenericMEM, GENERIC)
ZOR_DEFINE_MEM_GENERATION(TarnwickMEM, TARNWICK)
ZOR_DEFINE_MEM_GENERATION(TarnwickEPMEM, TARNWICK_EP)
ZOR_DEFINE_MEM_GENERATION(MerrowEPMEM, MERROW_EP)
ZOR_DEFINE_MEM_GENERATION(OskardenEPMEM, OSKARDEN_EP)
ZOR_DEFINE_MEM_GENERATION(CorvathEPMEM, CORVATH_EP)
ZOR_DEFINE_MEM_GENERATION(NordaleSPMEM, NORDALE_SP)
ZOR_DEFINE_MEM_GENERATION(QuorvelSPMEM, QUORVEL_SP)
