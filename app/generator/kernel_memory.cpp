#include "kernel_memory.h"

#include <sys/mman.h>

namespace kernelmem {

void* systemMap(void* address, size_t length, int protection, int flags) {
    return mmap(address, length, protection, flags, -1, 0);
}

MapResult map(KernelMemory* out, MapFunction mapper) {
    *out = KernelMemory();
    void* aux = mapper(nullptr, kAuxSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS);
    if (aux == MAP_FAILED) return MapResult::AuxFailed;
    out->aux = reinterpret_cast<uint64_t>(aux);
    const size_t length = 2 * kHalfSegmentSize;
    for (int bit = kHighestRoundBit; bit >= kLowestRoundBit; --bit) {
        const uint64_t round = uint64_t(1) << bit;
        void* want = reinterpret_cast<void*>(round - kHalfSegmentSize);
        // Never over an existing mapping; a kernel that ignores the flag treats the address
        // as a hint, and a mapping it puts elsewhere is of no use.
        void* got = mapper(want, length, PROT_READ | PROT_WRITE | PROT_EXEC,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE);
        if (got == want) {
            out->segmentBase = round - kHalfSegmentSize;
            out->roundAddress = round;
            return MapResult::Mapped;
        }
        if (got != MAP_FAILED) munmap(got, length);
    }
    return MapResult::SegmentFailed;
}

void unmap(const KernelMemory& memory) {
    if (memory.roundAddress) munmap(reinterpret_cast<void*>(memory.segmentBase), 2 * kHalfSegmentSize);
    if (memory.aux) munmap(reinterpret_cast<void*>(memory.aux), kAuxSize);
}

}  // namespace kernelmem
