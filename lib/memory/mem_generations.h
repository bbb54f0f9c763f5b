#pragma once
// The memory generations: one row of facts each (mem_generations.cpp) and one small
// subclass each, chosen by MEM::createInstance from the signature with the stepping cleared.
#include <cstdint>

#include "mem.h"

struct MemGeneration {
    const char* className;
    uint32_t signatures[4];  // family-model values; unused entries 0
    bool dramEnergy;
    bool dimmTemperature;
    int controllers;
    int channels;
    int slots;
    int mxbs;
    int mxbChannels;
    MEM* (*create)(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology);
};

// The row whose signatures hold familyModel, or the generic row when none does.
const MemGeneration& memGenerationOf(uint32_t familyModel);

#define ZOR_DECLARE_MEM_GENERATION(Name)                                          \
    class Name : public MEM {                                                     \
    public:                                                                       \
        Name(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology);  \
        ~Name() override;                                                         \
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
