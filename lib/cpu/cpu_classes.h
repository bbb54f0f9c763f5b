#pragma once
// The processor model's subclasses, one per row of the generation table's CpuClass: each
// takes its facts from its row. CPU::createInstance picks the subclass by signature.
#include "cpu.h"

#define ZOR_DECLARE_CPU_GENERATION(Name)                       \
    class Name : public CPU {                                  \
    public:                                                    \
        Name(unsigned pkg, IMSR* imsr, CPUTopology* topology); \
        ~Name() override;                                      \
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
