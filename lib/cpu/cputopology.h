#pragma once
// Which logical processors (OS numbers) belong to which package, core and hardware thread,
// and the translation between OS numbers and dense ordinals in both directions.
#include <cstdint>
#include <vector>

#include "cpuid.h"

struct TopologyNode {
    uint32_t apicId = 0;
    uint32_t pkgId = 0;
    uint32_t coreId = 0;
    uint32_t smtId = 0;
    uint32_t pkgOrd = 0;
    uint32_t coreOrd = 0;
    uint32_t threadOrd = 0;
    uint32_t pkgThreadOrd = 0;
    uint32_t osNumber = 0;
    TopologyNode* next = nullptr;
};

struct CoreNode {
    uint32_t index = 0;
    uint32_t threadCount = 0;
    uint32_t id = 0;
    CoreNode* next = nullptr;
};

struct PackageNode {
    uint32_t index = 0;
    uint32_t threadCounter = 0;
    uint32_t id = 0;
    PackageNode* next = nullptr;
    CoreNode* coreHead = nullptr;
    CoreNode* coreTail = nullptr;

    PackageNode() = default;
    PackageNode(const PackageNode&) = delete;
    PackageNode& operator=(const PackageNode&) = delete;
    ~PackageNode();

    CoreNode* findCoreById(uint32_t id) const;
    CoreNode* findCoreByIndex(int n) const;
    CoreNode* insertCore(uint32_t id);
    unsigned coreCount() const;
};

class CPUTopology {
public:
    bool hasLeafB = false;
    uint32_t smtMask = 0;
    uint32_t smtShift = 0;
    uint32_t pkgMask = 0xFFFFFFFFu;
    uint32_t pkgShift = 0;
    uint32_t coreMask = 0;
    TopologyNode* threadHead = nullptr;
    TopologyNode* threadTail = nullptr;
    PackageNode* packageHead = nullptr;
    PackageNode* packageTail = nullptr;
    std::vector<std::vector<int>> pkgThreads;
    std::vector<std::vector<std::vector<int>>> pkgCoreThreads;

    CPUTopology() = default;
    CPUTopology(const CPUTopology&) = delete;
    CPUTopology& operator=(const CPUTopology&) = delete;
    ~CPUTopology();

    // Probes every OS processor once (pins the process to each in turn) and numbers them.
    void build();

    int ordinalToOS(unsigned pkg, unsigned core, unsigned thread) const;
    int ordinalToOS(unsigned pkg, unsigned n) const;
    int osToOrdinal(unsigned os, unsigned* pkg, unsigned* core, unsigned* thread, unsigned* pkgThread) const;
    int ordinalPackageNumber(unsigned pkg, unsigned core, unsigned thread) const;
    unsigned packageCount() const;
    unsigned coreCount(int pkg) const;
    unsigned threadCount(int pkg, int core) const;
    uint32_t getAPICID() const;

    PackageNode* findPackageById(uint32_t id) const;
    PackageNode* findPackageByIndex(int n) const;

    void varnoConstants(CPUID::VendorID* leaf0);
    void amdConstants();
    void leafBConstants();
    void legacyConstants(unsigned maxLeaf, CPUID::Features* leaf1);
    // Bits needed to number n items (0 for n of 0 or 1); returns the mask of that width.
    static uint32_t createMask(unsigned n, unsigned* width);

    // Adds the node of the processor the caller is pinned to.
    void parseThreadAPICID(unsigned os);
    void analyzeHierarchy();

private:
    const TopologyNode* findThread(unsigned pkg, unsigned core, unsigned thread) const;
};
