// Writes <output directory>/<name>.S for every kernel of kernels/kernel_list.def.
// Usage: zor_kgen <output directory>. Files whose content is unchanged are not
// rewritten, so a regeneration does not force a rebuild.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "families.h"
#include "kernel_def.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    int failed = 0;
    for (const KernelDef& kdef : kernelDefs()) {
        std::string source;
        if (!buildKernelSource(kdef, source)) {
            ++failed;
            continue;
        }
        std::string path = std::string(argv[1]) + "/" + kdef.name + ".S";
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        if (in && old.str() == source) continue;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << source;
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
