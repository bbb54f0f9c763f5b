/*
 * Checks the CPU factory against a simulated server. Each test copies the process's own profile,
 * changes its signature, vendor, thread layout, register contents or read faults, installs it with
 * SimProfileOverride, and only then builds a SimCpuMachine and asks it for a CPU. The made
 * object's dynamic class, capabilities, units, ratios, bus numbers and topology are compared with
 * the profile. The server's access log shows which registers the factory touched.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

#include "cpu_classes.h"
#include "sim/sim_cpuid_patch.h"
#include "sim_cpu_fixture.h"

namespace {

// Only MSR reads count here; a write to the same address does not.
bool logRead(SimServer& server, unsigned msr) {
    for (const auto& e : server.log().entries())
        if (e.space == SimSpace::Msr && !e.write && e.address == msr) return true;
    return false;
}

// The process's server with another processor signature (and otherwise the same facts).
SimProfile withSignature(uint32_t signature, unsigned threads = 0) {
    // A threads value of 0 keeps the profile's adaptive layout. Otherwise cores per package are
    // machine processors divided by threads, at least 1, so 8 processors at 2 threads give 4 cores
    // and 1 processor at 2 threads still gives 1.
    SimProfile p = simCurrentProfile();
    p.signature = signature;
    if (threads) {
        p.adaptive = false;
        p.threadsPerCore = threads;
        p.coresPerPackage = std::max(1u, simMachineCpus() / threads);
    }
    return p;
}

// That server made the process's own, with its model probed through the doors.
struct SignatureMachine {
    // The members are built in declaration order: p first, then the override that installs it,
    // then the machine made from it. Reordering them would build the machine before its profile is
    // in effect.
    explicit SignatureMachine(uint32_t signature, unsigned threads = 0)
        : p(withSignature(signature, threads)), use(p), m(p, true) {}
    SimProfile p;
    SimProfileOverride use;
    SimCpuMachine m;
};

TEST(CPUFactory, GenerationTableBySignature) {
    // Units are kept as counts per whole unit: e14 is 16384 and e16 is 65536.
    const double e14 = std::ldexp(1.0, 14), e16 = std::ldexp(1.0, 16);
    struct Case {
        uint32_t signature;
        const std::type_info& type;
        bool pkg, core, uncore, dram, uncoreTurbo, graphics;
        int maxCAPID;
        double dramUnit;
        unsigned busRegister;
    } cases[] = {
        {0x206A7, typeid(TarnwickCPU), true, true, true, false, false, false, 7, e14, 0x300},
        {0x306E4, typeid(TarnwickEPCPU), true, true, false, true, false, false, 7, e14, 0x300},
        {0x306F2, typeid(OskardenEPCPU), true, false, false, true, true, false, 7, e16, 0x300},
        {0x306C3, typeid(OskardenEPCPU), true, false, false, true, true, false, 7, e14, 0x300},
        {0x306D4, typeid(PellmontUCPU), true, true, false, true, true, true, 7, e14, 0x300},
        {0x50654, typeid(CorvathEPCPU), true, false, false, true, true, false, 8, e16, 0x300},
        {0x5065B, typeid(CorvathEPCPU), true, false, false, true, true, false, 8, e16, 0x300},
        {0x406E3, typeid(CorvathUCPU), true, true, false, true, true, true, 8, e14, 0x300},
        {0x606A6, typeid(NordaleSPCPU), true, false, false, true, true, false, 11, e16, 0x128},
        {0x606C1, typeid(NordaleSPCPU), true, false, false, true, true, false, 11, e16, 0x128},
        {0x806F8, typeid(QuorvelSPCPU), true, false, false, true, true, false, 11, e16, 0x128},
        {0x906EA, typeid(GenericVarnoCPU), true, false, false, true, false, false, 1, e14, 0x300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "signature 0x" << c.signature);
        SignatureMachine sm(c.signature);
        const SimProfile& p = sm.p;
        SimCpuMachine& m = sm.m;
        // Comparing the affinity before and after making the CPU shows that the factory leaves the
        // thread's processor mask as it found it.
        cpu_set_t before, after;
        sched_getaffinity(0, sizeof before, &before);
        auto cpu = m.cpu();
        sched_getaffinity(0, sizeof after, &after);
        EXPECT_TRUE(CPU_EQUAL(&before, &after));

        const CPU& made = *cpu;
        // typeid of the dereferenced object yields its dynamic class, so a base or sibling class
        // fails the test.
        EXPECT_TRUE(typeid(made) == c.type) << typeid(made).name();
        EXPECT_EQ(cpu->getCPUSignature(), c.signature);
        EXPECT_EQ(cpu->hasPackageEnergy(), c.pkg);
        EXPECT_EQ(cpu->hasCoreEnergy(), c.core);
        EXPECT_EQ(cpu->hasUncoreEnergy(), c.uncore);
        EXPECT_EQ(cpu->hasDramEnergy(), c.dram);
        EXPECT_EQ(cpu->hasUncoreTurbo(), c.uncoreTurbo);
        EXPECT_EQ(cpu->hasIntGraphic(), c.graphics);
        EXPECT_EQ(cpu->getMaxCAPID(), c.maxCAPID);
        EXPECT_EQ(cpu->getDramEnergyUnit(), c.dramUnit);
        // The simulated units register: power 1/8 W, energy 2^-14 J, time 2^-10 s.
        EXPECT_EQ(cpu->getCPUEnergyUnit(), e14);
        // The power and time units are also kept as reciprocals: 8 steps per watt and 1024 per
        // second.
        EXPECT_EQ(cpu->powerUnit, 8.0);
        EXPECT_EQ(cpu->timeUnit, 1024.0);
        // The expected bus clock is 100 MHz.
        EXPECT_EQ(cpu->getBusFrequency(), 100000000.0);
        EXPECT_EQ(cpu->nonTurboRatio, p.baseRatio);
        EXPECT_EQ(cpu->efficiencyRatio, p.efficiencyRatio);
        EXPECT_EQ(cpu->minOpRatio, p.minRatio);
        EXPECT_EQ(cpu->cfgTDPLevelCount, 2u);
        EXPECT_EQ(cpu->getMaxTemp(), int(p.tjMax));
        // Each generation reads its own bus number register and never the other one.
        EXPECT_TRUE(logRead(m.server, c.busRegister));
        EXPECT_FALSE(logRead(m.server, c.busRegister == 0x300 ? 0x128 : 0x300));
    }
}

TEST(CPUFactory, IdentificationFields) {
    // Signature 0x50654 splits into stepping 4, model 5, family 6 and extended model 5, which
    // combine into model number 0x55.
    SignatureMachine sm(0x50654);
    const SimProfile& p = sm.p;
    auto cpu = sm.m.cpu();
    EXPECT_EQ(cpu->stepping(), 4u);
    EXPECT_EQ(cpu->model(), 5u);
    EXPECT_EQ(cpu->family(), 6u);
    EXPECT_EQ(cpu->extModel(), 5u);
    EXPECT_EQ(cpu->modelNumber(), 0x55u);
    EXPECT_EQ(cpu->vendor(), 2);
    EXPECT_EQ(cpu->vendorString(), "Varno");
    EXPECT_EQ(cpu->vendorId, "GenuineVarno");
    EXPECT_EQ(cpu->branding(), p.brand);
    EXPECT_EQ(cpu->l1DCacheSize, 32u);
    EXPECT_EQ(cpu->l1ICacheSize, 32u);
    // L2 and L3 are compared in KiB, hence the shift by 10.
    EXPECT_EQ(cpu->l2CacheSize, p.caches[2].sizeBytes() >> 10);
    EXPECT_EQ(cpu->l3CacheSize, p.caches[3].sizeBytes() >> 10);
    // The thread count is capped by the processors this machine really has.
    EXPECT_EQ(cpu->threadCount(), std::min(p.logicalCount(), simMachineCpus()));
    EXPECT_EQ(cpu->getPkgOsNum(), 0u);
    // Bytes 0-5 of the bus number register; the six numbers of package 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cpu->getBusNo(i), i < 6 ? p.busNumbers[0][i] : 0u) << i;
}

// Older generations keep one bus number in bits 8-15 of 0x300 for every field; newer ones
// six numbers, a byte each, in 0x128.
TEST(CPUFactory, BusNumberRegisterByGeneration) {
    // For 0x300, raw 0xA3B00 has bits 8-15 equal to 0x3B, and every field, even 6 and 7, reads
    // that value. For 0x128, raw 0xFEDCBA987654 gives byte 0 = 0x54 and byte 5 = 0xFE, and field 6
    // lies beyond the six bytes, so it reads 0.
    const struct {
        uint32_t signature;
        unsigned msr;
        uint64_t raw;
        std::vector<std::pair<int, unsigned>> fields;  // (field, bus number)
    } cases[] = {
        {0x306F2, 0x300, 0x00000000000A3B00ull, {{0, 0x3B}, {6, 0x3B}, {7, 0x3B}}},
        {0x606A6, 0x128, 0x0000FEDCBA987654ull, {{0, 0x54}, {5, 0xFE}, {6, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "signature 0x" << c.signature);
        SignatureMachine sm(c.signature);
        // The value is poked on processor 0 before cpu() so the factory reads it while it builds
        // the object.
        sm.m.server.pokeMsr(0, c.msr, c.raw);
        auto cpu = sm.m.cpu();
        for (const auto& [field, bus] : c.fields) {
            // The two bus accessors must agree on every field.
            EXPECT_EQ(cpu->cpuBusNo(field), bus) << field;
            EXPECT_EQ(cpu->getBusNo(field), bus) << field;
        }
    }
}

TEST(CPUFactory, SmtFollowsThreadsPerCore) {
    for (unsigned threads : {1u, 2u}) {
        // Two threads per core are skipped on a single-processor machine.
        if (threads == 2 && simMachineCpus() < 2) continue;
        SignatureMachine sm(0x50654, threads);
        EXPECT_EQ(sm.m.cpu()->isSmtON(), threads == 2) << threads;
    }
}

TEST(CPUFactory, BrandAndVendorText) {
    struct Case {
        const char* vendor;
        unsigned maxExtended;
        const char* vendorName;
        int code;
        bool brand;
    } cases[] = {
        {"GenuineVarno", 0x80000004u, "Varno", 2, true},   {"GenuineVarno", 0x80000003u, "Varno", 2, false},
        {"AuthenticAMD", 0x80000008u, "AMD", 1, true},     {"AMDisbetter!", 0x80000008u, "AMD", 1, true},
        {"HypervisorXX", 0x80000008u, "Unknown", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        SimProfile p = simCurrentProfile();
        p.vendor = c.vendor;
        SimProfileOverride use(p);
        // Only the highest extended leaf is changed. A maximum of 0x80000003 stops short of the
        // brand leaves, which is why the second case expects an empty brand.
        SimCpuidPatch patch([&](unsigned, unsigned leaf, unsigned, CPUID::Registers* r) {
            if (leaf == 0x80000000u) r->eax = c.maxExtended;
        });
        SimCpuMachine m(p, false);
        auto cpu = m.cpu();
        EXPECT_EQ(cpu->vendorId, c.vendor);
        EXPECT_EQ(cpu->vendorString(), c.vendorName);
        EXPECT_EQ(cpu->vendor(), c.code);
        EXPECT_EQ(cpu->branding(), c.brand ? p.brand : "");
    }
}

// Package 1 of a server larger than the machine: its own first processor, counts and
// package registers.
TEST(CPUFactory, SecondPackageOfALargeServer) {
    // The expected numbers fit 2 packages of 28 cores, with first threads numbered 0-55 and second
    // threads 56-111. Package 1's first processor is 28, its thread 1 is 84, and its core 27 is
    // 55.
    SimProfile large = simProfileNamed("large");
    SimProfileOverride use(large);
    SimCpuMachine m(large, true);
    auto cpu = m.cpu(1);
    EXPECT_EQ(cpu->getPkgNum(), 1u);
    EXPECT_EQ(cpu->getPkgOsNum(), 28u);
    EXPECT_EQ(cpu->coreCount(), 28u);
    EXPECT_EQ(cpu->threadCount(), 56u);
    EXPECT_TRUE(cpu->isSmtON());
    EXPECT_EQ(cpu->osThreadNum(1), 84u);
    EXPECT_EQ(cpu->coreOsNum(27), 55u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cpu->getBusNo(i), large.busNumbers[1][i]) << i;
    // The log is cleared so that only the thermal read is counted: exactly one access, made on the
    // package's own first processor, 28.
    m.server.log().clear();
    cpu->packageThermStatus();
    auto log = m.server.log().entries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cpu, 28u);
}

// Registers that cannot be read count as 0: units of 2^0, no TCC temperature, no ratios.
TEST(CPUFactory, UnreadableIdentificationRegisters) {
    SignatureMachine sm(0x50654);
    // These four reads fail before the CPU is made, so each value built from them falls back to
    // zero: units of 2^0, a maximum temperature of 0, ratio 0 and bus number 0.
    for (unsigned msr : {0x606u, 0x1A2u, 0xCEu, 0x300u}) sm.m.server.faults().failMsrRead(msr);
    auto cpu = sm.m.cpu();
    EXPECT_EQ(cpu->getCPUEnergyUnit(), 1.0);
    EXPECT_EQ(cpu->getDramEnergyUnit(), std::ldexp(1.0, 16));  // fixed on this generation
    EXPECT_EQ(cpu->powerUnit, 1.0);
    EXPECT_EQ(cpu->timeUnit, 1.0);
    EXPECT_EQ(cpu->getMaxTemp(), 0);
    EXPECT_EQ(cpu->nonTurboRatio, 0u);
    EXPECT_EQ(cpu->getBusNo(0), 0u);
}

}  // namespace
