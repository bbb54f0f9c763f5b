// Delay units per element by memory power level and mode.
#include <gtest/gtest.h>

#include "memtest_delay.h"

namespace {

struct DelayCase {
    int level;
    int units[3];  // modes 0, 1, 2
};

TEST(MemTestDelay, EveryLevelAndModeOfTheTable) {
    const DelayCase cases[] = {
        {50, {240, 220, 1400}},
        {60, {160, 160, 900}},
        {70, {120, 120, 700}},
        {80, {80, 80, 600}},
        {90, {40, 50, 450}},
        // Any other level runs without delay, the default 100 included.
        // clang-format off
        {100, {0, 0, 0}},       {0, {0, 0, 0}},        {55, {0, 0, 0}},       {49, {0, 0, 0}},
        {110, {0, 0, 0}},       {-50, {0, 0, 0}},
        // clang-format on
    };
    for (const DelayCase& c : cases)
        for (int mode = 0; mode < 3; ++mode)
            EXPECT_EQ(memTestDelay(c.level, mode), c.units[mode]) << "level " << c.level << " mode " << mode;
}

TEST(MemTestDelay, UnknownModesRunWithoutDelay) {
    for (int mode : {-1, 3, 99}) EXPECT_EQ(memTestDelay(50, mode), 0) << mode;
}

}  // namespace
