/*
 * Holds one row of facts per memory generation and builds the matching MEM subclass from it.
 * memGenerationOf maps a CPU signature through the mem field of processorGenerationOf to a row
 * indexed by MemClass, so the rows must stay in MemClass order. createInstance calls that row's
 * create pointer, a make<T> instantiation that allocates the subclass with new. Each subclass
 * constructor, generated by the macro, copies its own row's support flags and counts into MEM's
 * fields.
 */
#include "mem_generations.h"

#include "cpu.h"
#include "cpu_generations.h"

namespace {

// One instantiation per subclass gives every row a plain function pointer of the same signature,
// so the table can hold them.
template <class T>
MEM* make(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology) {
    return new T(cpu, chipset, hwAccess, topology);
}

// class, DRAM energy, DIMM temperature, controllers, channels, slots, MXBs, MXB channels; in MemClass order
const MemGeneration kMemGenerations[] = {
    {"GenericMEM", true, false, 2, 2, 3, 0, 0, make<GenericMEM>},
    {"TarnwickMEM", true, false, 2, 4, 3, 0, 4, make<TarnwickMEM>},
    {"TarnwickEPMEM", true, true, 2, 4, 3, 0, 4, make<TarnwickEPMEM>},
    {"MerrowEPMEM", true, true, 2, 4, 3, 4, 2, make<MerrowEPMEM>},
    {"OskardenEPMEM", true, true, 2, 4, 3, 4, 2, make<OskardenEPMEM>},
    {"CorvathEPMEM", true, true, 2, 3, 2, 0, 0, make<CorvathEPMEM>},
    {"NordaleSPMEM", true, true, 4, 2, 2, 0, 0, make<NordaleSPMEM>},
    {"QuorvelSPMEM", true, true, 4, 2, 2, 0, 0, make<QuorvelSPMEM>},
};

}  // namespace

const MemGeneration& memGenerationOf(uint32_t signature) {
    // The MemClass value is used unchecked as an index, so it must fall within the table's eight
    // rows.
    return kMemGenerations[static_cast<int>(processorGenerationOf(signature).mem)];
}

MEM* MEM::createInstance(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology) {
    return memGenerationOf(cpu->getCPUSignature()).create(cpu, chipset, hwAccess, topology);
}

// The constructor finds its row by its own MemClass name rather than by the signature, so a
// subclass built directly still gets its own counts; e.g. CorvathEPMEM gets 2 controllers, 3
// channels, 2 slots and no MXBs, which is why the Corvath layout lists exactly six channel
// functions.
#define ZOR_DEFINE_MEM_GENERATION(Name, row)                                       \
    Name::Name(CPU* cpu, Chipset* chipset, IMSR* hwAccess, CPUTopology* topology)  \
        : MEM(cpu, chipset, hwAccess, topology) {                                  \
        const MemGeneration& g = kMemGenerations[static_cast<int>(MemClass::row)]; \
        dramEnergySupported = g.dramEnergy;                                        \
        dimmTempSupported = g.dimmTemperature;                                     \
        numMCs = g.controllers;                                                    \
        maxChannels = g.channels;                                                  \
        maxSlots = g.slots;                                                        \
        maxMXBs = g.mxbs;                                                          \
        maxMXBChannels = g.mxbChannels;                                            \
    }                                                                              \
    Name::~Name() = default;

ZOR_DEFINE_MEM_GENERATION(GenericMEM, Generic)
ZOR_DEFINE_MEM_GENERATION(TarnwickMEM, Tarnwick)
ZOR_DEFINE_MEM_GENERATION(TarnwickEPMEM, TarnwickEP)
ZOR_DEFINE_MEM_GENERATION(MerrowEPMEM, MerrowEP)
ZOR_DEFINE_MEM_GENERATION(OskardenEPMEM, OskardenEP)
ZOR_DEFINE_MEM_GENERATION(CorvathEPMEM, CorvathEP)
ZOR_DEFINE_MEM_GENERATION(NordaleSPMEM, NordaleSP)
ZOR_DEFINE_MEM_GENERATION(QuorvelSPMEM, QuorvelSP)
