#pragma once
// The memory generations: one row of facts each (mem_generations.cpp) and one small
// subclass each, chosen by MEM::createInstance through the processor generation table.
#include <cstdint>

#include "mem.h"

struct MemGeneration {
    const char* className;
    bool dramEnergy;
    bool dimmTemperature;
    int controllers;
    int channels;
    int slots;
    int mxbs;
    int mxbChannels;
    MEM* (*create)(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology);
};

// The subclass of the signature's family-model (processorGenerationOf), the stepping ignored.
const MemGeneration& memGenerationOf(uint32_t signature);

#define ZOR_DECLARE_MEM_GENERATION(Name)                                         \
    class Name : public MEM {                                                    \
    public:                                                                      \
        Name(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology); \
        ~Name() override;                                                        \
    };

ZOR_DECLARE_MEM_GENERATION(GenericMEM)
ZOR_DECLARE_MEM_GENERATION(TarnwickMEM)
ZOR_DECLARE_MEM_GENERATION(TarnwickEPMEM)
ZOR_DECLARE_MEM_GENERATION(MerrowEPMEM)
ZOR_DECLARE_MEM_GENERATION(OskardenEPMEM)
ZOR_DECLARE_MEM_GENERATION(CorvathEPMEM)
ZOR_DECLARE_MEM_GENERATION(NordaleSPMEM)
ZOR_DECLARE_MEM_GENERATION(QuorvelSPMEM)

#undef ZOR_DECLARE_MEM_GENERATION
