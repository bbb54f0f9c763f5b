#pragma once
// Comparison with a stored reference file. With ZOR_UPDATE_GOLDEN=1 in the environment the
// reference is written instead (regenerate on purpose only, and read the diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fixture_root.h"

inline void compareWithGoldenFile(const std::string& path, const std::string& actual) {
    const char* update = getenv("ZOR_UPDATE_GOLDEN");
    if (update && *update == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    const std::string expected = readFile(path);
    ASSERT_FALSE(expected.empty()) << "no reference " << path << " (ZOR_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(expected, actual) << "differs from " << path;
}
