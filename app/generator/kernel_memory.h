#pragma once
// The power kernels' memory: a 10 MiB segment centred on a power-of-two round address R
// (the kernels copy their loop and data to fixed offsets around R) and an auxiliary page.
// The segment is the only writable and executable mapping; the auxiliary page is read and
// write only. Every workload process forked afterwards has its own copy-on-write copy.
#include <cstddef>
#include <cstdint>

struct KernelMemory {
    uint64_t segmentBase = 0;   // R - half the segment
    uint64_t roundAddress = 0;  // R
    uint64_t aux = 0;
};

namespace kernelmem {

constexpr uint64_t kHalfSegmentSize = 0x500000;
constexpr size_t kAuxSize = 4096;
// Round addresses tried, highest first: 2^63 down to 2^20.
constexpr int kHighestRoundBit = 63;
constexpr int kLowestRoundBit = 20;

enum class MapResult { Mapped, AuxFailed, SegmentFailed };

// mmap's shape without the file arguments; tests give a failing one.
using MapFunction = void* (*)(void* address, size_t length, int protection, int flags);
void* systemMap(void* address, size_t length, int protection, int flags);

// Maps the auxiliary page, then the segment at the highest round address that can be
// had exactly, through mapper. A candidate placed elsewhere is unmapped at once. On
// SegmentFailed the auxiliary page stays mapped (its address is in out->aux).
MapResult map(KernelMemory* out, MapFunction mapper = systemMap);
// Releases both (tests and the kernel harness; the program keeps them for its lifetime).
void unmap(const KernelMemory& memory);

}  // namespace kernelmem
