/*
 * Turns each ZOR_KERNEL line of kernel_list.def into one KernelDef; any nonzero barrier becomes
 * true.
 */
#include "kernel_def.h"

const std::vector<KernelDef>& kernelDefs() {
    // Built on first call and kept, so every caller shares one list in file order.
    static const std::vector<KernelDef> defs = {
#define ZOR_KERNEL(name, family, width, slot, level, barrier) \
    {#name, #family, width, #slot, #level, (barrier) != 0},
#include "kernel_list.def"
#undef ZOR_KERNEL
    };
    return defs;
}
