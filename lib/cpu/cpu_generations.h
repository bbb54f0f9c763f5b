#pragma once
// The processor generations. One table (cpu_generations.cpp) holds one row per family-model
// (signature with the stepping cleared) with every fact that differs between generations;
// every other part of the system asks it rather than testing signatures itself. The rows
// name the per-generation subclasses and layouts by the enums below; their own facts live
// with them: the processor subclasses' facts here, the memory subclasses in
// mem_generations.cpp, the controller register layouts in mem_reg_layout.cpp, the uncore
// layouts in chipset.cpp. The table depends on nothing above it: the processor subclasses
// (cpu_classes.h) read it, never the other way round.
#include <cstdint>

// Where a generation keeps its bus numbers: one number in bits 8-15 of MSR 0x300 for
// every field, or six numbers, a byte each, in MSR 0x300 or MSR 0x128.
enum class BusNumbers { OneIn300, SixIn300, SixIn128 };

// The sampler's generation tests (CPUUtil::isCVT() and the rest); at most one holds by signature.
enum class GenerationTest { None, TNW_MRWServer, OKD, PLM, CVT, UMB, FMT, NDL, NDL_D, QRV };

// The processor model's subclass (rows of kCpuClasses).
enum class CpuClass {
    Tarnwick,
    TarnwickEP,
    OskardenEP,
    PellmontU,
    CorvathEP,
    CorvathU,
    NordaleSP,
    QuorvelSP,
    Generic
};

// The memory model's subclass (mem_generations.cpp).
enum class MemClass { Generic, Tarnwick, TarnwickEP, MerrowEP, OskardenEP, CorvathEP, NordaleSP, QuorvelSP };

// The memory-controller register layout (mem_reg_layout.cpp); None: the generation has no
// register tables, so no DIMM is found and no controller counter is programmed.
enum class MemRegisters { None, Corvath, Nordale, Quorvel };

// Where the uncore keeps its MMCFG base and capability registers (chipset.cpp).
enum class UncoreLayout { Legacy, Base90, Corvath, Nordale };

// The first fixed performance counter; the others follow it.
constexpr unsigned kFixedCtr0Msr = 0x309;

struct ProcessorGeneration {
    uint32_t familyModel;     // 0 in the generic row
    GenerationTest tests[3];  // by stepping: 0-4, 5-9, 10-15
    CpuClass cpu;
    MemClass mem;
    MemRegisters memRegisters;
    UncoreLayout uncore;
    BusNumbers busNumbers;
    bool fixedDramUnit;      // DRAM energy counts 2^-16 J, whatever MSR 0x606 says
    unsigned fixedCounters;  // fixed performance counters from MSR 0x309 up
    bool mxbRecords;         // the memory model lists its memory extension buffers
    bool mxbPlatform;        // with platform ID 7 the MXB temperatures are sampled

    bool memCounterTables() const { return memRegisters != MemRegisters::None; }
};

// The row of the signature's family-model (the stepping is ignored), or the generic row.
const ProcessorGeneration& processorGenerationOf(uint32_t signature);
// The generation test that holds for the signature, stepping included.
GenerationTest generationTestOf(uint32_t signature);
// Every row, the generic one last.
const ProcessorGeneration* processorGenerationsBegin();
const ProcessorGeneration* processorGenerationsEnd();

// The facts of a processor model subclass (cpu_classes.h).
struct CPUGeneration {
    const char* className;
    bool pkgEnergy;
    bool coreEnergy;
    bool uncoreEnergy;
    bool dramEnergy;
    bool uncoreTurbo;
    bool intGraphic;
    int maxCAPID;
};

// The facts of a subclass.
const CPUGeneration& cpuGenerationOf(CpuClass cpuClass);
