#pragma once
#include <string>
#include <vector>

// One line of kernel_list.def, as the generator reads it.
struct KernelDef {
    std::string name;
    std::string family;
    int width;
    std::string slot;   // t0, t1, light
    std::string level;  // 100 ... 50, tdp, turbo, pmaxapp
    bool barrier;
};

const std::vector<KernelDef>& kernelDefs();
