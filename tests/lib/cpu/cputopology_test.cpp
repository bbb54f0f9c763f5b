#include <gtest/gtest.h>

#include <vector>

#include "cputopology.h"
#include "sim/sim_cpuid_patch.h"
#include "sim_cpu_fixture.h"

namespace {

TEST(CPUTopology, CreateMaskTable) {
    struct Case {
        unsigned n;
        uint32_t mask;
        unsigned width;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {2, 1, 1},
        {3, 3, 2},
        {4, 3, 2},
        {5, 7, 3},
        {6, 7, 3},
        {8, 7, 3},
        {9, 15, 4},
        {28, 31, 5},
        {0x80000000u, 0x7FFFFFFFu, 31},
        {0x80000001u, 0xFFFFFFFFu, 32},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 32},
    };
    for (const auto& c : cases) {
        unsigned width = 99;
        EXPECT_EQ(CPUTopology::createMask(c.n, &width), c.mask) << c.n;
        EXPECT_EQ(width, c.width) << c.n;
        EXPECT_EQ(CPUTopology::createMask(c.n, nullptr), c.mask) << c.n;
    }
}

// Nodes as the probe leaves them: OS number and the IDs cut out of the APIC ID.
struct Probed {
    unsigned os, pkgId, coreId;
};

void layOut(CPUTopology& topo, const std::vector<Probed>& nodes) {
    for (const auto& p : nodes) {
        auto* n = new TopologyNode;
        n->osNumber = p.os;
        n->pkgId = p.pkgId;
        n->coreId = p.coreId;
        if (topo.threadTail)
            topo.threadTail->next = n;
        else
            topo.threadHead = n;
        topo.threadTail = n;
    }
    topo.analyzeHierarchy();
}

// Two packages with APIC package IDs 0 and 2, two cores each, thread slot 1 of every core
// numbered after all slot 0s (as Linux numbers servers); OS 7 could not be pinned.
class TopologyHierarchy : public testing::Test {
protected:
    void SetUp() override {
        layOut(topo, {{0, 0, 0}, {1, 0, 1}, {2, 2, 0}, {3, 2, 1}, {4, 0, 0}, {5, 0, 1}, {6, 2, 0}});
    }
    CPUTopology topo;
};

TEST_F(TopologyHierarchy, OrdinalsInOrderOfFirstAppearance) {
    EXPECT_EQ(topo.packageCount(), 2u);
    struct Case {
        unsigned pkg, core, thread;
        int os;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 0, 1, 4},
        {0, 1, 0, 1},
        {0, 1, 1, 5},
        {1, 0, 0, 2},
        {1, 0, 1, 6},
        {1, 1, 0, 3},
        // Out of range: thread slot, core, package.
        {1, 1, 1, -1},
        {0, 0, 2, -1},
        {0, 2, 0, -1},
        {2, 0, 0, -1},
        {0xFFFFFFFFu, 0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(topo.ordinalToOS(c.pkg, c.core, c.thread), c.os)
            << c.pkg << "/" << c.core << "/" << c.thread;
}

TEST_F(TopologyHierarchy, PackageThreadOrdinalsAreCoreMajor) {
    struct Case {
        unsigned pkg, n;
        int os;
    } cases[] = {{0, 0, 0}, {0, 1, 4}, {0, 2, 1},  {0, 3, 5}, {1, 0, 2},
                 {1, 1, 6}, {1, 2, 3}, {1, 3, -1}, {2, 0, -1}};
    for (const auto& c : cases) EXPECT_EQ(topo.ordinalToOS(c.pkg, c.n), c.os) << c.pkg << "/" << c.n;
}

TEST_F(TopologyHierarchy, OsToOrdinalAndBack) {
    unsigned pkg = 9, core = 9, thread = 9, pkgThread = 9;
    ASSERT_EQ(topo.osToOrdinal(6, &pkg, &core, &thread, &pkgThread), 1);
    EXPECT_EQ(pkg, 1u);
    EXPECT_EQ(core, 0u);
    EXPECT_EQ(thread, 1u);
    EXPECT_EQ(pkgThread, 2u);  // third processor of package 1 in probing order
    EXPECT_EQ(topo.ordinalPackageNumber(1, 0, 1), 2);
    EXPECT_EQ(topo.ordinalPackageNumber(1, 1, 1), -1);
    // The unpinnable processor is nowhere; null outputs are skipped.
    pkg = 9;
    EXPECT_EQ(topo.osToOrdinal(7, &pkg, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pkg, 9u);
    EXPECT_EQ(topo.osToOrdinal(5, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(TopologyHierarchy, Counts) {
    struct Case {
        int pkg, core;
        unsigned threads;
    } cases[] = {{-1, -1, 7}, {0, -1, 4}, {1, -1, 3}, {1, 1, 1},
                 {1, 0, 2},   {-1, 0, 4}, {2, -1, 0}, {0, 5, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(topo.threadCount(c.pkg, c.core), c.threads) << c.pkg << "/" << c.core;
    EXPECT_EQ(topo.coreCount(-1), 4u);
    EXPECT_EQ(topo.coreCount(1), 2u);
    EXPECT_EQ(topo.coreCount(2), 0u);
    EXPECT_EQ(topo.findPackageById(2)->index, 1u);
    EXPECT_EQ(topo.findPackageByIndex(-3), topo.packageHead);
    EXPECT_EQ(topo.findPackageByIndex(5), nullptr);
}

TEST(CPUTopology, EmptyTopologyAnswersNothing) {
    CPUTopology topo;
    topo.analyzeHierarchy();
    EXPECT_EQ(topo.packageCount(), 0u);
    EXPECT_EQ(topo.coreCount(-1), 0u);
    EXPECT_EQ(topo.threadCount(-1, -1), 0u);
    EXPECT_EQ(topo.ordinalToOS(0, 0, 0), -1);
    EXPECT_EQ(topo.ordinalToOS(0, 0), -1);
}

// The probe on the process's simulated server finds the profile's processors (as many as
// the machine has) and leaves the affinity as it was.
TEST(CPUTopology, BuildOnTheSimulatedServer) {
    const SimProfile& p = simCurrentProfile();
    cpu_set_t before, after;
    sched_getaffinity(0, sizeof before, &before);
    CPUTopology topo;
    topo.build();
    sched_getaffinity(0, sizeof after, &after);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));

    EXPECT_TRUE(topo.hasLeafB);
    EXPECT_EQ(topo.smtShift, p.smtShift());
    EXPECT_EQ(topo.pkgShift, p.packageShift());
    unsigned probed = std::min(p.logicalCount(), simMachineCpus());
    EXPECT_EQ(topo.threadCount(-1, -1), probed);
    for (unsigned os = 0; os < probed; ++os) {
        unsigned pkg = 0, core = 0, thread = 0;
        ASSERT_TRUE(p.locate(os, &pkg, &core, &thread));
        EXPECT_EQ(topo.ordinalToOS(pkg, core, thread), int(os)) << os;
    }
}

// A server larger than the machine: two packages of 28 cores with two thread slots, slot 1
// of every core numbered after all slot 0s.
TEST(CPUTopology, BuildOnALargeServer) {
    SimProfile large = simProfileNamed("large");
    SimProfileOverride use(large);
    CPUTopology topo;
    topo.build();
    EXPECT_EQ(topo.packageCount(), 2u);
    EXPECT_EQ(topo.coreCount(-1), 56u);
    EXPECT_EQ(topo.coreCount(1), 28u);
    EXPECT_EQ(topo.threadCount(-1, -1), 112u);
    EXPECT_EQ(topo.threadCount(1, -1), 56u);
    struct Case {
        unsigned pkg, core, thread;
        int os;
    } cases[] = {{0, 0, 0, 0}, {0, 0, 1, 56}, {0, 27, 1, 83}, {1, 0, 0, 28}, {1, 27, 1, 111}, {1, 28, 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(topo.ordinalToOS(c.pkg, c.core, c.thread), c.os)
            << c.pkg << "/" << c.core << "/" << c.thread;
    EXPECT_EQ(topo.ordinalToOS(0, 1), 56);  // the second thread of core 0, not OS 1
    EXPECT_EQ(topo.ordinalToOS(1, 2), 29);
    unsigned pkg = 9, core = 9, thread = 9, pkgThread = 9;
    ASSERT_EQ(topo.osToOrdinal(85, &pkg, &core, &thread, &pkgThread), 1);
    EXPECT_EQ(pkg, 1u);
    EXPECT_EQ(core, 1u);
    EXPECT_EQ(thread, 1u);
    EXPECT_EQ(pkgThread, 29u);  // after the 28 slot-0 threads and core 0's slot 1
}

// Mask set-up per vendor and method, from what the simulated processor reports.
TEST(CPUTopology, LeafBMasksOfALargeServer) {
    SimProfile large = simProfileNamed("large");  // 28 cores, 2 thread slots: shifts 1 and 6
    SimProfileOverride use(large);
    CPUTopology topo;
    CPUID::VendorID leaf0;
    CPUID::cpuid(&leaf0);
    topo.varnoConstants(&leaf0);
    EXPECT_TRUE(topo.hasLeafB);
    EXPECT_EQ(topo.smtMask, 0x1u);
    EXPECT_EQ(topo.smtShift, 1u);
    EXPECT_EQ(topo.coreMask, 0x3Eu);
    EXPECT_EQ(topo.pkgMask, 0xFFFFFFC0u);
    EXPECT_EQ(topo.pkgShift, 6u);
}

TEST(CPUTopology, LegacyMasks) {
    SimProfile large = simProfileNamed("large");  // leaf 4 reports 32 addressable cores
    SimProfileOverride use(large);
    struct Case {
        unsigned maxLeaf, logical;
        uint32_t smtMask, smtShift, coreMask, pkgMask, pkgShift;
    } cases[] = {
        {0xB, 64, 0x1, 1, 0x3E, 0xFFFFFFC0u, 6},
        {0xB, 32, 0x0, 0, 0x1F, 0xFFFFFFE0u, 5},  // one thread per core
        {3, 64, 0x3F, 6, 0x0, 0xFFFFFFC0u, 6},    // no leaf 4: one core of 64 threads
        {0xB, 0, 0x0, 0, 0x1F, 0xFFFFFFE0u, 5},
    };
    for (const auto& c : cases) {
        CPUTopology topo;
        CPUID::Features leaf1{};
        leaf1.ebx = c.logical << 16;
        topo.legacyConstants(c.maxLeaf, &leaf1);
        EXPECT_EQ(topo.smtMask, c.smtMask) << c.maxLeaf << "/" << c.logical;
        EXPECT_EQ(topo.smtShift, c.smtShift) << c.maxLeaf << "/" << c.logical;
        EXPECT_EQ(topo.coreMask, c.coreMask) << c.maxLeaf << "/" << c.logical;
        EXPECT_EQ(topo.pkgMask, c.pkgMask) << c.maxLeaf << "/" << c.logical;
        EXPECT_EQ(topo.pkgShift, c.pkgShift) << c.maxLeaf << "/" << c.logical;
    }
}

// Another vendor's processor: the AMD method on its identifiers; an unknown vendor keeps the
// initial masks, so every processor is a package of its own.
TEST(CPUTopology, OtherVendors) {
    SimProfile p = simProfileShaped(1, 4, 2);
    {
        p.vendor = "AuthenticAMD";
        SimProfileOverride use(p);
        CPUTopology topo;
        topo.amdConstants();
        // 8 addressable processors, no core width reported: all are threads of one core.
        EXPECT_EQ(topo.smtMask, 0x7u);
        EXPECT_EQ(topo.smtShift, 3u);
        EXPECT_EQ(topo.coreMask, 0u);
        EXPECT_EQ(topo.pkgMask, ~0x7u);
        EXPECT_EQ(topo.pkgShift, 3u);
    }
    {
        p.vendor = "HypervisorXX";
        p.coresPerPackage = std::max(1u, simMachineCpus() / 2);
        SimProfileOverride use(p);
        CPUTopology topo;
        topo.build();
        EXPECT_FALSE(topo.hasLeafB);
        EXPECT_EQ(topo.pkgMask, 0xFFFFFFFFu);
        unsigned probed = std::min(p.logicalCount(), simMachineCpus());
        EXPECT_EQ(topo.packageCount(), probed);
        EXPECT_EQ(topo.threadCount(-1, -1), probed);
        EXPECT_EQ(topo.coreCount(0), 1u);
    }
}

// The AMD method on the identifiers that vendor's processors report.
TEST(CPUTopology, AmdMasksFromTheExtendedLeaves) {
    SimProfile p = simProfileShaped(1, 4, 2);
    p.vendor = "AuthenticAMD";
    SimProfileOverride use(p);
    struct Case {
        unsigned maxExtended, logical, leaf8Ecx;
        uint32_t smtMask, smtShift, coreMask, pkgMask, pkgShift;
    } cases[] = {
        {0x80000007u, 8, 0, 0x0, 0, 0x7, ~0x7u, 3},        // no core identifiers: cores from the count
        {0x80000008u, 16, 0x4007, 0x0, 0, 0xF, ~0xFu, 4},  // core ID width given in bits 15:12
        {0x80000008u, 16, 0x0007, 0x1, 1, 0xE, ~0xFu, 4},  // eight cores of two threads
    };
    for (const auto& c : cases) {
        SimCpuidPatch patch([&](unsigned, unsigned leaf, unsigned, CPUID::Registers* r) {
            if (leaf == 1) r->ebx = (r->ebx & ~0xFF0000u) | c.logical << 16;
            if (leaf == 0x80000000u) r->eax = c.maxExtended;
            if (leaf == 0x80000008u) r->ecx = c.leaf8Ecx;
        });
        CPUTopology topo;
        topo.amdConstants();
        SCOPED_TRACE(testing::Message() << std::hex << c.maxExtended << " " << c.leaf8Ecx);
        EXPECT_EQ(topo.smtMask, c.smtMask);
        EXPECT_EQ(topo.smtShift, c.smtShift);
        EXPECT_EQ(topo.coreMask, c.coreMask);
        EXPECT_EQ(topo.pkgMask, c.pkgMask);
        EXPECT_EQ(topo.pkgShift, c.pkgShift);
    }
}

// A processor that reports leaf 0xB without processors at its first level uses the legacy
// method; one without the multi-threading flag is one thread per package.
TEST(CPUTopology, VarnoMethodChoice) {
    SimProfile p = simProfileNamed("large");
    SimProfileOverride use(p);
    struct Case {
        bool leafB, multiThreading;
        uint32_t smtMask, coreMask, pkgMask;
    } cases[] = {
        {true, true, 0x1, 0x3E, 0xFFFFFFC0u},
        {false, true, 0x1, 0x3E, 0xFFFFFFC0u},  // leaf 1 reports 64 addressable, leaf 4 32 cores
        {true, false, 0x0, 0x0, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SimCpuidPatch patch([&](unsigned, unsigned leaf, unsigned, CPUID::Registers* r) {
            if (leaf == 0xB && !c.leafB) *r = {0, 0, 0, 0};
            if (leaf == 1 && !c.multiThreading) r->edx &= ~(1u << 28);
        });
        CPUTopology topo;
        CPUID::VendorID leaf0;
        CPUID::cpuid(&leaf0);
        topo.varnoConstants(&leaf0);
        SCOPED_TRACE(testing::Message() << c.leafB << c.multiThreading);
        EXPECT_EQ(topo.hasLeafB, c.leafB);
        EXPECT_EQ(topo.smtMask, c.smtMask);
        EXPECT_EQ(topo.coreMask, c.coreMask);
        EXPECT_EQ(topo.pkgMask, c.pkgMask);
    }
}

}  // namespace
