/*
 * Builds a static name-to-entry table from kernel_list.def, with one KernelInfo per line, and
 * answers count and name lookups from it.
 */
#include "kernel_table.h"

#include <cstring>

#include "kernels.h"

namespace {
const KernelInfo kTable[] = {
#define ZOR_KERNEL(name, family, width, slot, level, barrier) \
    {#name, &name, (barrier) != 0, #family, width, #slot, #level},
#include "kernel_list.def"
#undef ZOR_KERNEL
};
}  // namespace

const KernelInfo* kernelTable() { return kTable; }

std::size_t kernelCount() { return sizeof(kTable) / sizeof(kTable[0]); }

// Linear strcmp scan; with duplicate names the first in file order wins.
const KernelInfo* findKernel(const char* name) {
    if (name == nullptr) return nullptr;
    for (const KernelInfo& k : kTable)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}
