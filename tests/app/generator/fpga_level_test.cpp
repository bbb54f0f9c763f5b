// The FPGA power level as a row of the load-element table, and the text of a level that
// has no row.
#include <gtest/gtest.h>

#include "fpga_level.h"

namespace {

TEST(FpgaLevel, LevelToRowAndInvalidText) {
    const struct {
        int level;
        int row;
        const char* invalid;  // nullptr: a row of the table
    } cases[] = {
        // clang-format off
        {100, 0, nullptr}, {109, 0, nullptr}, {95, 0, nullptr}, {90, 1, nullptr}, {80, 2, nullptr},
        {70, 3, nullptr},  {60, 4, nullptr},  {55, 4, nullptr}, {50, 5, nullptr}, {41, 5, nullptr},
        {40, 6, "ERROR: Invalid FPGA power level index 6."},
        {0, 10, "ERROR: Invalid FPGA power level index 10."},
        {110, -1, "ERROR: Invalid FPGA power level index 4294967295."},
        {200, -10, "ERROR: Invalid FPGA power level index 4294967286."},
        // clang-format on
    };
    for (const auto& c : cases) {
        const int row = fpgaLevelRow(c.level);
        EXPECT_EQ(row, c.row) << c.level;
        EXPECT_EQ(fpgaRowValid(row), c.invalid == nullptr) << c.level;
        if (c.invalid) {
            EXPECT_EQ(fpgaInvalidLevelText(row), c.invalid) << c.level;
        }
    }
}

}  // namespace
