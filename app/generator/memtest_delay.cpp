#include "memtest_delay.h"

namespace {

struct DelayRow {
    int pwrLevel;
    int units[3];  // by mode: read, write, read and write
};

constexpr DelayRow kDelays[] = {
    // clang-format off
    {50, {240, 220, 1400}}, {60, {160, 160, 900}}, {70, {120, 120, 700}},
    {80, {80, 80, 600}},    {90, {40, 50, 450}},
    // clang-format on
};

}  // namespace

int memTestDelay(int pwrLevel, int mode) {
    if (mode < 0 || mode > 2) return 0;
    for (const DelayRow& row : kDelays)
        if (row.pwrLevel == pwrLevel) return row.units[mode];
    return 0;
}
