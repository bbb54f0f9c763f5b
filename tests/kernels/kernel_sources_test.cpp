// The kernels assembled into the build are exactly what the generator writes from
// kernels/kernel_list.def: one source per listed kernel, the same on every run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <set>
#include <string>

#include "fixture_root.h"
#include "kernel_table.h"

namespace {

// Collects the names ending in ".S" in the directory. A directory that cannot be opened gives an
// empty set, which fails the count check below whenever the kernel table is not empty.
std::set<std::string> sourceFiles(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && n.compare(n.size() - 2, 2, ".S") == 0) names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// Runs the generator into a fresh scratch directory. It then checks that the two sets of file
// names are equal, that there is one file per table entry and that each file matches the built
// source byte for byte.
TEST(KernelSources, RegeneratedSourcesEqualTheBuiltOnes) {
    FixtureRoot scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string out = scratch.path();
    const std::string built = ZOR_KERNEL_SRC_DIR;
    std::string cmd = std::string(ZOR_KGEN_BIN) + " " + out;
    // A nonzero status from std::system is recorded, but the comparisons still run on whatever the
    // generator wrote.
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    std::set<std::string> generated = sourceFiles(out), present = sourceFiles(built);
    EXPECT_EQ(generated, present);
    EXPECT_EQ(generated.size(), kernelCount());
    for (std::size_t i = 0; i < kernelCount(); ++i)
        EXPECT_EQ(generated.count(std::string(kernelTable()[i].name) + ".S"), 1u) << kernelTable()[i].name;
    for (const std::string& f : generated)
        EXPECT_TRUE(scratch.read(f) == readFile(built + "/" + f))
            << f << " differs from the generator's output";
}

}  // namespace
