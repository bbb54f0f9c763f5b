/*
 * Builds the processor model object for a package. createInstance constructs a temporary base CPU
 * only to read the signature, finds the signature's row in the generation table, deletes that
 * probe and constructs the subclass the row names. Each subclass constructor, generated by the
 * macro below, copies its class's facts from cpuGenerationOf into the base object and then runs
 * initStatic, so initStatic always sees those flags already set.
 */
#include "cpu_classes.h"

#include "cpu_generations.h"

namespace {

// The switch names every CpuClass. Generic breaks out to the shared return, so Generic and any
// value without a case both give GenericVarnoCPU. The object is heap-allocated and passed back
// through createInstance.
CPU* newOfClass(CpuClass cpuClass, unsigned pkg, IMSR* imsr, CPUTopology* topology) {
    switch (cpuClass) {
    case CpuClass::Tarnwick: return new TarnwickCPU(pkg, imsr, topology);
    case CpuClass::TarnwickEP: return new TarnwickEPCPU(pkg, imsr, topology);
    case CpuClass::OskardenEP: return new OskardenEPCPU(pkg, imsr, topology);
    case CpuClass::PellmontU: return new PellmontUCPU(pkg, imsr, topology);
    case CpuClass::CorvathEP: return new CorvathEPCPU(pkg, imsr, topology);
    case CpuClass::CorvathU: return new CorvathUCPU(pkg, imsr, topology);
    case CpuClass::NordaleSP: return new NordaleSPCPU(pkg, imsr, topology);
    case CpuClass::QuorvelSP: return new QuorvelSPCPU(pkg, imsr, topology);
    case CpuClass::Generic: break;
    }
    return new GenericVarnoCPU(pkg, imsr, topology);
}

}  // namespace

// The capability flags must be assigned before initStatic runs, because initStatic is the last
// step here.
void CPU::applyGeneration(const CPUGeneration& g) {
    pkgEnergySupported = g.pkgEnergy;
    coreEnergySupported = g.coreEnergy;
    uncoreEnergySupported = g.uncoreEnergy;
    dramEnergySupported = g.dramEnergy;
    uncoreTurboSupported = g.uncoreTurbo;
    intGraphicPresent = g.intGraphic;
    maxCAPID = g.maxCAPID;
    // The bus frequency is fixed at 100 MHz for every class. maxTurboFrequency multiplies a ratio
    // by it, so a ratio of 36 gives 3.6e9.
    busFrequency = 100000000.0;
    initStatic();
}

// The probe and the final object get the same pkg, imsr and topology, and the probe is deleted
// before the final object is built. For example, signature 0x50654 masks to 0x50650, whose row
// names CorvathEP, so a CorvathEPCPU is returned.
CPU* CPU::createInstance(unsigned pkg, IMSR* imsr, CPUTopology* topology) {
    // The signature is only known once a processor has been identified.
    CPU* probe = new CPU(pkg, imsr, topology);
    const CpuClass cpuClass = processorGenerationOf(probe->getCPUSignature()).cpu;
    delete probe;
    return newOfClass(cpuClass, pkg, imsr, topology);
}

// Expands into one constructor per class that passes its arguments to CPU, then applies the row of
// the given CpuClass, plus a defaulted destructor.
#define ZOR_DEFINE_CPU_GENERATION(Name, row)                                                 \
    Name::Name(unsigned pkg, IMSR* imsr, CPUTopology* topology) : CPU(pkg, imsr, topology) { \
        applyGeneration(cpuGenerationOf(CpuClass::row));                                     \
    }                                                                                        \
    Name::~Name() = default;

// Each line pairs a subclass with its CpuClass row, and the pairs must agree with the newOfClass
// switch above.
ZOR_DEFINE_CPU_GENERATION(TarnwickCPU, Tarnwick)
ZOR_DEFINE_CPU_GENERATION(TarnwickEPCPU, TarnwickEP)
ZOR_DEFINE_CPU_GENERATION(OskardenEPCPU, OskardenEP)
ZOR_DEFINE_CPU_GENERATION(PellmontUCPU, PellmontU)
ZOR_DEFINE_CPU_GENERATION(CorvathEPCPU, CorvathEP)
ZOR_DEFINE_CPU_GENERATION(CorvathUCPU, CorvathU)
ZOR_DEFINE_CPU_GENERATION(NordaleSPCPU, NordaleSP)
ZOR_DEFINE_CPU_GENERATION(QuorvelSPCPU, QuorvelSP)
ZOR_DEFINE_CPU_GENERATION(GenericVarnoCPU, Generic)
