#pragma once
// Entry points of the power kernels. Each is called once, in a forked child pinned
// to one logical processor, as kernel(segment base, round address, aux page), and
// never returns: the child ends only when it is killed.

extern "C" {
#define ZOR_KERNEL(name, family, width, slot, level, barrier) \
    [[noreturn]] void name(void* segmentBase, void* roundAddress, void* auxPage);
#include "kernel_list.def"
#undef ZOR_KERNEL
}
