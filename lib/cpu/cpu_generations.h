#pragma once
// The processor generations: one row of facts each (cpu_generations.cpp) and one small
// subclass each, chosen by CPU::createInstance from the signature with the stepping cleared.
#include <cstdint>

#include "cpu.h"

// Where a generation keeps its bus numbers: one number in bits 8-15 of MSR 0x300 for
// every field, or six numbers, a byte each, in MSR 0x300 or MSR 0x128.
enum class BusNumbers { OneIn300, SixIn300, SixIn128 };

struct CPUGeneration {
    const char* className;
    uint32_t signatures[4];  // family-model values (stepping cleared); unused entries 0
    bool pkgEnergy;
    bool coreEnergy;
    bool uncoreEnergy;
    bool dramEnergy;
    bool uncoreTurbo;
    bool intGraphic;
    int maxCAPID;
    bool fixedDramUnit;        // DRAM energy counts 2^-16 J, whatever MSR 0x606 says
    BusNumbers busNumbers;
    bool memCounterTables;     // memory controller counters programmed; CAPID4 on bus number 1
    CPU* (*create)(unsigned pkg, IMSR* imsr, CPUTopology* topology);
};

// The row whose signatures hold familyModel, or the generic row when none does.
const CPUGeneration& cpuGenerationOf(uint32_t familyModel);

#define ZOR_DECLARE_CPU_GENERATION(Name)                        \
    class Name : public CPU {                                   \
    public:                                                     \
        Name(unsigned pkg, IMSR* imsr, CPUTopology* topology);  \
        ~Name() override;                                       \
    };

ZOR_DECLARE_CPU_GENERATION(TarnwickCPU)
ZOR_DECLARE_CPU_GENERATION(TarnwickEPCPU)
ZOR_DECLARE_CPU_GENERATION(OskardenEPCPU)
ZOR_DECLARE_CPU_GENERATION(PellmontUCPU)
ZOR_DECLARE_CPU_GENERATION(CorvathEPCPU)
ZOR_DECLARE_CPU_GENERATION(CorvathUCPU)
ZOR_DECLARE_CPU_GENERATION(NordaleSPCPU)
ZOR_DECLARE_CPU_GENERATION(QuorvelSPCPU)
ZOR_DECLARE_CPU_GENERATION(GenericVarnoCPU)

#undef ZOR_DECLARE_CPU_GENERATION
