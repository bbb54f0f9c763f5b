// The front end's small helpers: blank trimming, blank runs, low-bit masks, the stoppable sleep.
#include <gtest/gtest.h>

#include <string>

#include "zorcli.h"

namespace {

TEST(Util, TrimAndDelExtraSpaces) {
    const struct {
        const char* in;
        const char* trimmed;
        const char* single;
    } cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"  a b  ", "a b", "a b"},
        {"a   b    c", "a   b    c", "a b c"},
        {" \ta\t ", "\ta\t", "\ta\t"},  // only the blank counts
        {"x", "x", "x"},
        {"  lead", "lead", "lead"},
        {"trail   ", "trail", "trail"},
    };
    ZORCli z;
    for (const auto& c : cases) {
        std::string text = c.in;
        z.trim(text);
        EXPECT_EQ(text, c.trimmed) << '"' << c.in << '"';
        EXPECT_EQ(z.delExtraSpaces(c.in), c.single) << '"' << c.in << '"';
    }
}

TEST(Util, BitPosVal) {
    const struct {
        unsigned n;
        uint64_t mask;
    } cases[] = {{0, 0},           {1, 1},           {4, 0xF},
                 {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {63, 0x7FFFFFFFFFFFFFFF},
                 {64, ~0ULL},      {99, ~0ULL}};
    ZORCli z;
    for (const auto& c : cases) EXPECT_EQ(z.bitPosVal(c.n), c.mask) << c.n;
}

TEST(Util, MsleepGoesThroughTheRunsStop) {
    ZORCli z;
    z.runStop.setClockScale(1e-6);
    z.msleep(3000000);  // about 3 ms
    EXPECT_EQ(z.runStop.requestedSleepMicros(), 3000000000ULL);
    z.runStop.setClockScale(1.0);
    z.stopRequested = true;
    z.msleep(3600000);  // an hour of real time, over at once
}

}  // namespace
