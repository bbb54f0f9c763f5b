/*
 * Holds the two generation tables and their lookups. processorGenerationOf clears the stepping
 * nibble and scans the rows in order, returning the first row whose family-model matches, or else
 * the last row. generationTestOf uses that same row and picks one of its three tests by stepping.
 * cpuGenerationOf indexes the processor class facts directly by the CpuClass value, so that table
 * must keep one row per enumerator in enum order.
 */
#include "cpu_generations.h"

#include <iterator>

namespace {

using T = GenerationTest;
using C = CpuClass;
using M = MemClass;
using R = MemRegisters;
using U = UncoreLayout;
// Most rows keep a single bus number in MSR 0x300.
constexpr BusNumbers kOne = BusNumbers::OneIn300;

// family-model; generation test at steppings 0-4, 5-9, 10-15; processor subclass; memory subclass;
// controller registers; uncore layout; bus numbers; fixed DRAM unit; fixed counters;
// MXB records; MXB platform
const ProcessorGeneration kProcessorGenerations[] = {
    // clang-format off
    {0x206A0, {T::None, T::None, T::None}, C::Tarnwick, M::Tarnwick, R::None, U::Legacy, kOne, false, 3, false, false},
    {0x206D0, {T::TNW_MRWServer, T::TNW_MRWServer, T::TNW_MRWServer}, C::TarnwickEP, M::TarnwickEP, R::None, U::Legacy,
     kOne, false, 3, false, false},
    {0x306A0, {T::None, T::None, T::None}, C::TarnwickEP, M::Generic, R::None, U::Legacy, kOne, false, 3, false, false},
    {0x306E0, {T::TNW_MRWServer, T::TNW_MRWServer, T::TNW_MRWServer}, C::TarnwickEP, M::MerrowEP, R::None, U::Legacy,
     kOne, false, 3, false, true},
    {0x306C0, {T::OKD, T::OKD, T::OKD}, C::OskardenEP, M::OskardenEP, R::None, U::Legacy, kOne, false, 3, false, false},
    {0x306F0, {T::OKD, T::OKD, T::OKD}, C::OskardenEP, M::OskardenEP, R::None, U::Legacy, kOne, true, 3, true, false},
    {0x40660, {T::PLM, T::PLM, T::PLM}, C::OskardenEP, M::OskardenEP, R::None, U::Legacy, kOne, true, 3, false, false},
    {0x406F0, {T::PLM, T::PLM, T::PLM}, C::OskardenEP, M::OskardenEP, R::None, U::Base90, kOne, true, 3, true, false},
    {0x306D0, {T::None, T::None, T::None}, C::PellmontU, M::Generic, R::None, U::Legacy, kOne, false, 3, false, false},
    {0x406E0, {T::None, T::None, T::None}, C::CorvathU, M::Generic, R::None, U::Base90, kOne, false, 3, false, false},
    {0x50650, {T::CVT, T::UMB, T::FMT}, C::CorvathEP, M::CorvathEP, R::Corvath, U::Corvath, BusNumbers::SixIn300, true,
     3, false, false},
    {0x506E0, {T::CVT, T::UMB, T::None}, C::Generic, M::Generic, R::None, U::Legacy, kOne, false, 3, false, false},
    {0x50680, {T::CVT, T::None, T::None}, C::Generic, M::Generic, R::None, U::Legacy, kOne, false, 3, false, false},
    {0x606A0, {T::NDL, T::NDL, T::NDL}, C::NordaleSP, M::NordaleSP, R::Nordale, U::Nordale, BusNumbers::SixIn128, true,
     4, false, false},
    {0x606C0, {T::NDL_D, T::NDL_D, T::NDL_D}, C::NordaleSP, M::NordaleSP, R::Nordale, U::Nordale,
     BusNumbers::SixIn128, true, 3, false, false},
    {0x806F0, {T::QRV, T::QRV, T::QRV}, C::QuorvelSP, M::QuorvelSP, R::Quorvel, U::Nordale, BusNumbers::SixIn128, true,
     4, false, false},
    // clang-format on
    // Every other signature.
    {0,
     {T::None, T::None, T::None},
     C::Generic,
     M::Generic,
     R::None,
     U::Legacy,
     kOne,
     false,
     3,
     false,
     false},
};

// class, package / core / uncore / DRAM energy, uncore turbo, graphics, CAPID count; in CpuClass order
const CPUGeneration kCpuClasses[] = {
    {"TarnwickCPU", true, true, true, false, false, false, 7},
    {"TarnwickEPCPU", true, true, false, true, false, false, 7},
    {"OskardenEPCPU", true, false, false, true, true, false, 7},
    {"PellmontUCPU", true, true, false, true, true, true, 7},
    {"CorvathEPCPU", true, false, false, true, true, false, 8},
    {"CorvathUCPU", true, true, false, true, true, true, 8},
    {"NordaleSPCPU", true, false, false, true, true, false, 11},
    {"QuorvelSPCPU", true, false, false, true, true, false, 11},
    {"GenericVarnoCPU", true, false, false, true, false, false, 1},
};

}  // namespace

const ProcessorGeneration& processorGenerationOf(uint32_t signature) {
    // The stepping nibble is dropped. For example, 0x306F2 becomes 0x306F0 and finds the second
    // OskardenEP row.
    const uint32_t familyModel = signature & 0xFFFFFFF0u;
    for (const ProcessorGeneration& g : kProcessorGenerations)
        if (g.familyModel == familyModel) return g;
    // The generic row is last, so every unmatched signature lands there, including one whose
    // family-model is 0.
    return *std::prev(std::end(kProcessorGenerations));
}

GenerationTest generationTestOf(uint32_t signature) {
    const unsigned stepping = signature & 0xF;
    // Steppings 0-4 use test 0, 5-9 use test 1 and 10-15 use test 2. For example, 0x506E3 gives
    // CVT, 0x506E7 gives UMB and 0x506EA gives None.
    return processorGenerationOf(signature).tests[stepping < 5 ? 0 : stepping < 10 ? 1 : 2];
}

// The range covers every row, with the generic one last.
const ProcessorGeneration* processorGenerationsBegin() { return std::begin(kProcessorGenerations); }
const ProcessorGeneration* processorGenerationsEnd() { return std::end(kProcessorGenerations); }

// There is no bounds check. The index is the enum's value, so Generic (8) reads the ninth row,
// GenericVarnoCPU.
const CPUGeneration& cpuGenerationOf(CpuClass cpuClass) { return kCpuClasses[static_cast<int>(cpuClass)]; }
