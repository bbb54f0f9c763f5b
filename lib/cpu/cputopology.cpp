/*
 * Discovers the processor topology by pinning the calling thread to each OS processor in turn and
 * reading that processor's APIC ID through CPUID. It splits the ID into package, core and SMT
 * fields using masks and shifts chosen per vendor. build sets the masks first, records one
 * TopologyNode per processor it could pin in OS order, and restores the affinity. analyzeHierarchy
 * then groups the nodes into packages and cores in first-seen order and fills the ordinal-to-OS
 * tables. Package and core ordinals are list positions, not hardware IDs, and the destructors free
 * every list.
 */
#include "cputopology.h"

#include "affinity_door.h"
#include "thread_affinity.h"

namespace {

// Leaf 0xB lists a handful of levels; a broken or hostile answer must not loop forever.
constexpr unsigned kMaxTopologyLevels = 16;

// The width is reduced modulo 64 so the shift stays defined. Widths of 32-63 truncate to all 32
// ones; for example, width 3 gives 7.
uint32_t lowOnes(unsigned width) { return static_cast<uint32_t>((uint64_t{1} << (width & 63)) - 1); }

}  // namespace

// Frees every core in the package's list.
PackageNode::~PackageNode() {
    while (coreHead) {
        CoreNode* next = coreHead->next;
        delete coreHead;
        coreHead = next;
    }
    coreTail = nullptr;
}

// A linear search by hardware core ID that returns null when none matches.
CoreNode* PackageNode::findCoreById(uint32_t wanted) const {
    for (CoreNode* c = coreHead; c; c = c->next)
        if (c->id == wanted) return c;
    return nullptr;
}

// Walks n links and returns null past the end. A negative n returns the head, so callers compare
// the node's index with n.
CoreNode* PackageNode::findCoreByIndex(int n) const {
    CoreNode* c = coreHead;
    for (int i = 0; i < n && c; ++i) c = c->next;
    return c;
}

// Appends at the tail with index one past the old tail's, or 0 for the first core, so indexes run
// 0, 1, 2 in insertion order. Duplicates are not checked here; analyzeHierarchy looks an ID up
// first.
CoreNode* PackageNode::insertCore(uint32_t coreId) {
    CoreNode* c = new CoreNode;
    c->id = coreId;
    c->index = coreTail ? coreTail->index + 1 : 0;
    if (coreTail)
        coreTail->next = c;
    else
        coreHead = c;
    coreTail = c;
    return c;
}

// Derived from the tail's index because indexes are consecutive from 0.
unsigned PackageNode::coreCount() const { return coreTail ? coreTail->index + 1 : 0; }

// Threads are freed first, then packages, and each package's destructor frees its cores.
CPUTopology::~CPUTopology() {
    while (threadHead) {
        TopologyNode* next = threadHead->next;
        delete threadHead;
        threadHead = next;
    }
    while (packageHead) {
        PackageNode* next = packageHead->next;
        delete packageHead;
        packageHead = next;
    }
    threadTail = nullptr;
    packageTail = nullptr;
    pkgThreads.clear();
    pkgCoreThreads.clear();
}

// Returns ones covering the bits needed for n values, that is, the ceiling of log2 n. For example,
// n = 6 gives v = 5, width 3 and mask 7. n of 0 or 1 gives width 0 and mask 0, and width may be
// null.
uint32_t CPUTopology::createMask(unsigned n, unsigned* width) {
    unsigned w = 0;
    if (n > 1) {
        uint64_t v = (2 * uint64_t{n} - 1) >> 1;
        while (v) {
            v >>= 1;
            ++w;
        }
    }
    if (width) *width = w;
    return lowOnes(w);
}

// Only Varno and AMD set the masks here. Processors that cannot be pinned get no node, so they are
// missing from every table.
void CPUTopology::build() {
    CPUID::VendorID leaf0{};
    CPUID::cpuid(&leaf0);
    int vendor = CPUID::vendor();
    if (vendor == CPUID::VENDOR_VARNO)
        varnoConstants(&leaf0);
    else if (vendor == CPUID::VENDOR_AMD)
        amdConstants();

    // Each CPUID read happens on the processor currently pinned, so the pin must precede
    // parseThreadAPICID.
    void* saved = saveAffinity();
    long count = platformProcessorCount();
    for (long os = 0; os < count; ++os)
        if (pinToProcessor(static_cast<unsigned>(os))) parseThreadAPICID(static_cast<unsigned>(os));
    restoreSavedAffinity(saved);

    // Runs only after every node exists, since ordinals depend on the full OS order.
    analyzeHierarchy();
}

void CPUTopology::varnoConstants(CPUID::VendorID* leaf0) {
    // Leaf 0xB exists only when the maximum basic leaf is above 10. It counts as usable only if
    // subleaf 0 reports processors.
    if (leaf0->maxLeaf() > 10) {
        CPUID::ExtendedTopology level0{};
        CPUID::cpuid(&level0, 0);
        hasLeafB = level0.processorsAtLevel() != 0;
    }
    CPUID::Features leaf1{};
    CPUID::cpuid(&leaf1);
    if (leaf1.multiThreading()) {
        if (hasLeafB)
            leafBConstants();
        else
            legacyConstants(leaf0->maxLeaf(), &leaf1);
    } else {
        // Without multithreading, the whole APIC ID becomes the package ID, with core 0 and SMT 0.
        smtMask = 0;
        smtShift = 0;
        coreMask = 0;
        pkgMask = 0xFFFFFFFFu;
        pkgShift = 0;
    }
}

void CPUTopology::leafBConstants() {
    bool smtSeen = false;
    bool coreSeen = false;
    uint32_t coreSmtMask = 0;
    // Stops at the first subleaf that reports no processors, or after 16 subleaves.
    for (unsigned sub = 0; sub < kMaxTopologyLevels; ++sub) {
        CPUID::ExtendedTopology level{};
        CPUID::cpuid(&level, sub);
        if (level.processorsAtLevel() == 0) break;
        unsigned shift = level.shift();
        if (level.levelType() == TOPOLOGY_LEVEL_TYPE_SMT) {
            smtMask = lowOnes(shift);
            smtShift = shift;
            smtSeen = true;
        } else if (level.levelType() == TOPOLOGY_LEVEL_TYPE_CORE) {
            // The core level's shift spans both the core and SMT bits, so the package field starts
            // there.
            coreSmtMask = lowOnes(shift);
            pkgMask = ~coreSmtMask;
            pkgShift = shift;
            coreSeen = true;
        }
    }
    if (smtSeen && coreSeen) {
        // For example, an SMT shift of 1 and a core shift of 5 give smtMask 1, coreSmtMask 0x1F,
        // coreMask 0x1E, pkgMask ~0x1F and pkgShift 5.
        coreMask = smtMask ^ coreSmtMask;
    } else if (smtSeen) {
        // With only an SMT level, the package ID starts right above the SMT bits.
        coreMask = 0;
        pkgMask = ~smtMask;
        pkgShift = smtShift;
    }
}

void CPUTopology::legacyConstants(unsigned maxLeaf, CPUID::Features* leaf1) {
    unsigned logical = leaf1->logicalProcessors();
    unsigned cores = 1;
    if (maxLeaf > 3) {
        // Leaf 4 EAX bits 31:26 hold the addressable cores per package minus one.
        CPUID::CacheParameters cache{};
        CPUID::cpuid(&cache, 0);
        // Only used when leaf 4 subleaf 0 describes a real cache.
        if (cache.cacheType() != CACHE_PARAM_TYPE_NULL) cores = CPUID::bits(cache.eax, 31, 26) + 1;
    }
    if (cores == 0) cores = 1;
    // The quotient is truncated to 0-255, and a result of 0 gives no SMT bits.
    unsigned threadsPerCore = static_cast<uint8_t>(logical / cores);
    unsigned coreWidth = 0;
    smtMask = createMask(threadsPerCore, &smtShift);
    coreMask = createMask(cores, &coreWidth);
    // For example, 16 logical processors and 8 cores give smtShift 1, coreWidth 3, coreMask 0xE,
    // pkgShift 4 and pkgMask ~0xF.
    pkgShift = coreWidth + smtShift;
    coreMask = static_cast<uint32_t>(uint64_t{coreMask} << smtShift);
    pkgMask = ~(coreMask | smtMask);
}

void CPUTopology::amdConstants() {
    CPUID::Features leaf1{};
    CPUID::cpuid(&leaf1);
    unsigned logical = leaf1.logicalProcessors();
    CPUID::ExtendedFuncInfo ext{};
    CPUID::cpuid(&ext);
    unsigned w = 0;
    // Without leaf 0x80000008, every logical processor is treated as a core with no SMT bits.
    if (ext.maxExtendedLeaf() <= 0x80000007u) {
        coreMask = createMask(logical, &w);
        smtMask = 0;
        smtShift = 0;
        pkgMask = ~coreMask;
        pkgShift = w;
        return;
    }
    CPUID::AMD::LongModeIdentifiers ids{};
    CPUID::cpuid(&ids);
    if (ids.apicIdCoreIdSize() != 0) {
        w = ids.apicIdCoreIdSize();
        coreMask = lowOnes(w);
    } else {
        // For example, coresMinusOne 7 gives width 3. With 16 logical processors, 16 >> 3 is 2
        // threads per core, so smtShift is 1, coreMask 0xE and pkgShift 4.
        coreMask = createMask(ids.coresMinusOne(), &w);
    }
    unsigned threadsPerCore = logical >> w;
    smtMask = createMask(threadsPerCore, &smtShift);
    coreMask = static_cast<uint32_t>(uint64_t{coreMask} << smtShift);
    pkgMask = ~(coreMask | smtMask);
    pkgShift = smtShift + w;
}

// Uses the x2APIC ID from leaf 0xB when available, otherwise the initial APIC ID from leaf 1, both
// from the processor the caller is running on.
uint32_t CPUTopology::getAPICID() const {
    if (hasLeafB) {
        CPUID::ExtendedTopology level0{};
        CPUID::cpuid(&level0, 0);
        return level0.x2apicId();
    }
    CPUID::Features leaf1{};
    CPUID::cpuid(&leaf1);
    return leaf1.initialApicId();
}

void CPUTopology::parseThreadAPICID(unsigned os) {
    TopologyNode* node = new TopologyNode;
    node->apicId = getAPICID();
    // Shifts are reduced modulo 64, and the 32-bit masked value is widened first so a shift of 32
    // gives 0. For example, APIC ID 0x13 with pkgShift 4, coreMask 0xE and smtMask 1 gives package
    // 1, core 1 and SMT 1.
    node->pkgId = static_cast<uint32_t>(uint64_t{node->apicId & pkgMask} >> (pkgShift & 63));
    node->coreId = static_cast<uint32_t>(uint64_t{node->apicId & coreMask} >> (smtShift & 63));
    node->smtId = node->apicId & smtMask;
    node->osNumber = os;
    if (threadTail)
        threadTail->next = node;
    else
        threadHead = node;
    threadTail = node;
}

// A linear search by hardware package ID.
PackageNode* CPUTopology::findPackageById(uint32_t id) const {
    for (PackageNode* p = packageHead; p; p = p->next)
        if (p->id == id) return p;
    return nullptr;
}

// Behaves like findCoreByIndex, including returning the head for a negative n.
PackageNode* CPUTopology::findPackageByIndex(int n) const {
    PackageNode* p = packageHead;
    for (int i = 0; i < n && p; ++i) p = p->next;
    return p;
}

// Visits nodes in OS order. threadOrd counts within a core and pkgThreadOrd within a package, both
// in that order.
void CPUTopology::analyzeHierarchy() {
    for (TopologyNode* t = threadHead; t; t = t->next) {
        PackageNode* pkg = findPackageById(t->pkgId);
        if (!pkg) {
            pkg = new PackageNode;
            pkg->id = t->pkgId;
            pkg->index = packageTail ? packageTail->index + 1 : 0;
            if (packageTail)
                packageTail->next = pkg;
            else
                packageHead = pkg;
            packageTail = pkg;
        }
        CoreNode* core = pkg->findCoreById(t->coreId);
        if (!core) core = pkg->insertCore(t->coreId);
        t->pkgOrd = pkg->index;
        t->coreOrd = core->index;
        t->threadOrd = core->threadCount++;
        t->pkgThreadOrd = pkg->threadCounter++;
    }

    // pkgThreads[p] lists threads core by core, so its positions can differ from pkgThreadOrd,
    // which follows OS order.
    unsigned packages = packageCount();
    for (unsigned i = 0; i < packages; ++i) {
        pkgCoreThreads.emplace_back();
        pkgThreads.emplace_back();
        unsigned cores = coreCount(static_cast<int>(i));
        for (unsigned j = 0; j < cores; ++j) {
            pkgCoreThreads[i].emplace_back();
            unsigned threads = threadCount(static_cast<int>(i), static_cast<int>(j));
            for (unsigned k = 0; k < threads; ++k) {
                const TopologyNode* node = findThread(i, j, k);
                // -1 marks an ordinal without a node.
                int os = node ? static_cast<int>(node->osNumber) : -1;
                pkgCoreThreads[i][j].push_back(os);
                pkgThreads[i].push_back(os);
            }
        }
    }
}

// Linear in the number of threads, and returns null for an unknown ordinal.
const TopologyNode* CPUTopology::findThread(unsigned pkg, unsigned core, unsigned thread) const {
    for (const TopologyNode* t = threadHead; t; t = t->next)
        if (t->pkgOrd == pkg && t->coreOrd == core && t->threadOrd == thread) return t;
    return nullptr;
}

// Any index past its table gives -1.
int CPUTopology::ordinalToOS(unsigned pkg, unsigned core, unsigned thread) const {
    if (pkg >= pkgCoreThreads.size()) return -1;
    const auto& cores = pkgCoreThreads[pkg];
    if (core >= cores.size()) return -1;
    const auto& threads = cores[core];
    if (thread >= threads.size()) return -1;
    return threads[thread];
}

// n counts in the core-by-core order of pkgThreads.
int CPUTopology::ordinalToOS(unsigned pkg, unsigned n) const {
    if (pkg >= pkgThreads.size()) return -1;
    const auto& threads = pkgThreads[pkg];
    if (n >= threads.size()) return -1;
    return threads[n];
}

// Fills only the non-null outputs from the first node with that OS number and returns 1, or
// returns 0 if that processor was never recorded.
int CPUTopology::osToOrdinal(unsigned os, unsigned* pkg, unsigned* core, unsigned* thread,
                             unsigned* pkgThread) const {
    for (const TopologyNode* t = threadHead; t; t = t->next) {
        if (t->osNumber != os) continue;
        if (pkg) *pkg = t->pkgOrd;
        if (core) *core = t->coreOrd;
        if (thread) *thread = t->threadOrd;
        if (pkgThread) *pkgThread = t->pkgThreadOrd;
        return 1;
    }
    return 0;
}

// Returns -1 when no thread has those ordinals.
int CPUTopology::ordinalPackageNumber(unsigned pkg, unsigned core, unsigned thread) const {
    const TopologyNode* t = findThread(pkg, core, thread);
    return t ? static_cast<int>(t->pkgThreadOrd) : -1;
}

// Derived from the tail's index, so it is 0 before build.
unsigned CPUTopology::packageCount() const { return packageTail ? packageTail->index + 1 : 0; }

// A negative pkg sums the cores of every package, and a pkg past the last package gives 0.
unsigned CPUTopology::coreCount(int pkg) const {
    if (pkg < 0) {
        unsigned sum = 0;
        for (PackageNode* p = packageHead; p; p = p->next) sum += p->coreCount();
        return sum;
    }
    PackageNode* p = findPackageByIndex(pkg);
    return p && p->index == static_cast<uint32_t>(pkg) ? p->coreCount() : 0;
}

// A negative pkg sums over all packages with the same core argument, and a negative core sums
// every core of the package.
unsigned CPUTopology::threadCount(int pkg, int core) const {
    if (pkg < 0) {
        unsigned sum = 0;
        for (unsigned i = 0; i < packageCount(); ++i) sum += threadCount(static_cast<int>(i), core);
        return sum;
    }
    PackageNode* p = findPackageByIndex(pkg);
    if (!p || p->index != static_cast<uint32_t>(pkg)) return 0;
    if (core >= 0) {
        CoreNode* c = p->findCoreByIndex(core);
        return c && c->index == static_cast<uint32_t>(core) ? c->threadCount : 0;
    }
    unsigned sum = 0;
    for (CoreNode* c = p->coreHead; c; c = c->next) sum += c->threadCount;
    return sum;
}
