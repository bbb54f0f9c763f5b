// A workload process runs code it copied into its own copy of the kernels' segment, at the
// round address and at both ends, with the kernel arguments of its core record.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_memory.h"
#include "probe_workers.h"
#include "sim_system_fixture.h"
#include "workload.h"

namespace {

// mov eax, imm32 ; ret
void plantReturn(uint64_t at, uint32_t value) {
    uint8_t code[6] = {0xb8, 0, 0, 0, 0, 0xc3};
    memcpy(code + 1, &value, 4);
    memcpy(reinterpret_cast<void*>(at), code, sizeof code);
}

uint32_t callAt(uint64_t at) { return reinterpret_cast<uint32_t (*)()>(at)(); }

// Kernel form: (segment base, round address, aux page). Each child writes its own code
// (its process id in it) and reports what the three copies returned.
ProbeRecord* board;
int nextSlot;
void codeRunner(void* base, void* round, void* auxPage) {
    const uint64_t r = reinterpret_cast<uint64_t>(round);
    const uint32_t me = uint32_t(getpid());
    plantReturn(r, me);
    plantReturn(reinterpret_cast<uint64_t>(base), me + 1);
    plantReturn(r + kernelmem::kHalfSegmentSize - 6, me + 2);
    memset(auxPage, 0x5a, kernelmem::kAuxSize);  // writable
    ProbeRecord* rec = &board[nextSlot];
    probeRun(rec, callAt(r), callAt(reinterpret_cast<uint64_t>(base)),
             callAt(r + kernelmem::kHalfSegmentSize - 6));
}

TEST(KernelMemoryLoad, ChildRunsCodeCopiedToTheRoundAddress) {
    KernelMemory m;
    ASSERT_EQ(kernelmem::map(&m), kernelmem::MapResult::Mapped);
    SimSystem sys(simSystemProfile("default"));
    auto model = sys.model();
    ASSERT_TRUE(model->initialize(false, false));
    ProbeBoard probes;
    board = probes.records;
    CWorkload w;
    w.setModel(model.get());
    const int children = simMachineCpus() >= 2 ? 2 : 1;
    for (nextSlot = 0; nextSlot < children; ++nextSlot)
        ASSERT_GT(w.launchCoreWorkloadFunc(0, unsigned(nextSlot), reinterpret_cast<void*>(m.segmentBase),
                                           reinterpret_cast<void*>(m.roundAddress),
                                           reinterpret_cast<void*>(m.aux), codeRunner),
                  0);
    for (int i = 0; i < children; ++i) {
        ASSERT_TRUE(probes.waitReady(i)) << i;
        const uint64_t pid = uint64_t(probes[i].pid);
        // Each child's own copy: its own process id came back from every place.
        EXPECT_EQ(probes[i].args[0], pid);
        EXPECT_EQ(probes[i].args[1], pid + 1);
        EXPECT_EQ(probes[i].args[2], pid + 2);
    }
    w.stopAllProcesses();
    // The parent's segment was never touched.
    EXPECT_EQ(*reinterpret_cast<uint8_t*>(m.roundAddress), 0);
    kernelmem::unmap(m);
}

}  // namespace
