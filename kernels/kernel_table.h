#pragma once
#include <cstddef>

// Name -> entry table of every power kernel, in the order of kernel_list.def.
using KernelEntry = void (*)(void* segmentBase, void* roundAddress, void* auxPage);

struct KernelInfo {
    const char* name;
    KernelEntry entry;
    bool barrier;        // waits for the start word before entering its loop
    const char* family;  // loop family of the generator
    int width;           // vector width in bits
    const char* slot;    // t0, t1 or light
    const char* level;   // 100 ... 50, tdp, turbo, pmaxapp
};

const KernelInfo* kernelTable();
std::size_t kernelCount();
// nullptr when no kernel has that name.
const KernelInfo* findKernel(const char* name);
