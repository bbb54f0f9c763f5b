// The kernels' memory: the segment around a power-of-two round address, the auxiliary
// page, what is executable, the mapping failures with their messages, and the kernel
// arguments of every core record.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <vector>

#include "capture.h"
#include "cpu.h"
#include "cpuutil.h"
#include "kernel_memory.h"
#include "kernel_memory_fixture.h"
#include "sim_cpu_fixture.h"
#include "zorcli_sim_fixture.h"

namespace {

using kernelmem::kHalfSegmentSize;

bool isMapped(uint64_t address) { return !mappingAt(address).perms.empty(); }

int writableExecutableMappings() {
    int n = 0;
    for (const Mapping& m : processMappings())
        if (m.perms.compare(0, 3, "rwx") == 0) ++n;
    return n;
}

// Earlier tests of the process may hold the segment their fixture maps once per process.
TEST(KernelMemory, SegmentAroundAPowerOfTwoAndOnlyItExecutable) {
    const int writableExecutableBefore = writableExecutableMappings();
    KernelMemory first, second;
    ASSERT_EQ(kernelmem::map(&first), kernelmem::MapResult::Mapped);
    ASSERT_EQ(kernelmem::map(&second), kernelmem::MapResult::Mapped);
    for (const KernelMemory* m : {&first, &second}) {
        const uint64_t r = m->roundAddress;
        EXPECT_EQ(r & (r - 1), 0u) << std::hex << r;
        EXPECT_GE(r, uint64_t(1) << 20);
        EXPECT_EQ(m->segmentBase, r - kHalfSegmentSize);
        Mapping seg = mappingAt(m->segmentBase);
        EXPECT_EQ(seg.perms, "rwxp");
        EXPECT_EQ(mappingAt(r + kHalfSegmentSize - 1).perms, "rwxp");
        EXPECT_NE(mappingAt(r + kHalfSegmentSize).perms, "rwxp");
        EXPECT_EQ(mappingAt(m->aux).perms, "rw-p");
    }
    // The highest round address that can be had is taken first; a second segment in the
    // same process goes below it.
    EXPECT_LT(second.roundAddress, first.roundAddress);
    EXPECT_EQ(writableExecutableMappings() - writableExecutableBefore, 2);  // the two segments, nothing else
    kernelmem::unmap(first);
    kernelmem::unmap(second);
    EXPECT_FALSE(isMapped(first.segmentBase));
    EXPECT_FALSE(isMapped(first.aux));
}

// A system that ignores the no-replace flag places candidates elsewhere: each is unmapped
// at once and the next candidate is tried.
std::vector<uint64_t> misplaced;
void* misplacingMap(void* address, size_t length, int protection, int flags) {
    if (address && misplaced.size() < 3) {
        void* p = mmap(nullptr, length, protection, flags & ~MAP_FIXED_NOREPLACE, -1, 0);
        misplaced.push_back(reinterpret_cast<uint64_t>(p));
        return p;
    }
    return kernelmem::systemMap(address, length, protection, flags);
}

TEST(KernelMemory, MisplacedCandidatesAreReleased) {
    misplaced.clear();
    KernelMemory m;
    ASSERT_EQ(kernelmem::map(&m, misplacingMap), kernelmem::MapResult::Mapped);
    ASSERT_EQ(misplaced.size(), 3u);
    for (uint64_t p : misplaced) EXPECT_FALSE(isMapped(p)) << std::hex << p;
    EXPECT_EQ(mappingAt(m.segmentBase).perms, "rwxp");
    kernelmem::unmap(m);
}

void* failEverything(void*, size_t, int, int) { return MAP_FAILED; }
void* failSegments(void* address, size_t length, int protection, int flags) {
    return length == kernelmem::kAuxSize ? kernelmem::systemMap(address, length, protection, flags)
                                         : MAP_FAILED;
}

// The two set-up failures: their messages (through the message channel, each a whole
// line) and status 1; the auxiliary page stays when only the segment failed.
TEST(KernelMemory, FailedMappingGivesTheMessageAndStatus) {
    SimFrontEnd fe("default");
    ASSERT_TRUE(fe.initialized);
    struct Case {
        kernelmem::MapFunction map;
        const char* message;
        bool auxMapped;
    } cases[] = {
        {failEverything, "ERROR: aux memory allocation failed.\n", false},
        {failSegments, "ERROR: segment memory allocation failed.\n", true},
    };
    for (const Case& c : cases) {
        aux = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fe.cli.allocCPUTestMemory(c.map), 1);
        EXPECT_EQ(capturedStdout(), c.message);
        EXPECT_EQ(aux != 0, c.auxMapped);
        if (aux) {
            EXPECT_EQ(mappingAt(aux).perms, "rw-p");
            munmap(reinterpret_cast<void*>(aux), kernelmem::kAuxSize);
        }
    }
}

// Builds the core records the way the run preparation does: one per core of each package.
void buildRecords(ZORCli& cli, SystemStats* model) {
    cli.socketCount = model->packageCount();
    cli.cpuData.clear();
    for (unsigned i = 0; i < cli.socketCount; ++i) {
        CPU* cpu = model->cpuStats(i)->cpu();
        cli.cpuData.emplace_back(i);
        unsigned cores = cpu->isSmtON() ? cpu->threadCount() / 2 : cpu->threadCount();
        for (unsigned c = 0; c < cores; ++c) cli.cpuData.back().cores.emplace_back(c);
    }
}

// Every slot that a logical processor uses holds the one triple; with SMT off slot 1 is
// left as it was.
TEST(KernelMemory, KernelArgumentsOfEveryCoreRecord) {
    struct Case {
        const char* name;
        SimProfile profile;
        bool smt;
    } cases[] = {
        {"default", simSystemProfile("default"), simMachineCpus() >= 2},
        {"two packages, SMT on", simProfileShaped(2, 3, 2), true},
        {"SMT off", simProfileShaped(1, 4, 1), false},
        {"two packages, SMT off", simProfileShaped(2, 2, 1), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFrontEnd fe(c.profile);
        ASSERT_TRUE(fe.initialized);
        buildRecords(fe.cli, fe.model());
        ASSERT_EQ(fe.cli.allocCPUTestMemory(), 0);
        EXPECT_EQ(half_segment_size, kHalfSegmentSize);
        EXPECT_EQ(segment_base, round_address - kHalfSegmentSize);
        unsigned filled = 0;
        for (const CCPUData& pkg : fe.cli.cpuData) {
            EXPECT_EQ(fe.model()->cpuStats(pkg.index)->cpu()->isSmtON(), c.smt);
            for (const CCoreData& core : pkg.cores)
                for (int slot = 0; slot < 2; ++slot) {
                    const KernelArgs& a = core.kernelArgs[slot];
                    if (slot == 1 && !c.smt) {
                        EXPECT_EQ(a.segmentBase + a.roundAddress + a.aux, 0u);
                        continue;
                    }
                    EXPECT_EQ(a.segmentBase, segment_base);
                    EXPECT_EQ(a.roundAddress, round_address);
                    EXPECT_EQ(a.aux, aux);
                    ++filled;
                }
        }
        EXPECT_EQ(filled, c.profile.logicalCount());
        kernelmem::unmap({segment_base, round_address, aux});
    }
}

}  // namespace
