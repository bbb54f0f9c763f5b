// ZOR_SIM_TIME_SCALE as the simulated server reads it: real time when unset or empty, a
// faster clock for a number above 0 and at most 1, and a refusal naming the variable for
// anything else.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_clock_scale.h"

namespace {

TEST(SimClockScale, NumbersAboveZeroUpToOneOnly) {
    const struct {
        const char* text;  // null: unset
        bool taken;
        double scale;
    } cases[] = {
        {nullptr, true, 1.0},  {"", true, 1.0},    {"1", true, 1.0},   {"0.1", true, 0.1},
        {"1e-3", true, 0.001}, {".5", true, 0.5},  {"0", false, 0},    {"-0.1", false, 0},
        {"1.5", false, 0},     {"fast", false, 0}, {"0.1s", false, 0}, {" 0.1", false, 0},
        {"0x0.1", false, 0},   {"nan", false, 0},  {"inf", false, 0},  {"1e-400", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        double scale = -1;
        std::string error;
        EXPECT_EQ(simParseClockScale(c.text, &scale, &error), c.taken);
        if (c.taken) {
            EXPECT_DOUBLE_EQ(scale, c.scale);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error, std::string("ZOR_SIM_TIME_SCALE: '") + c.text +
                                 "' is not a number above 0 and at most 1");
        }
    }
}

}  // namespace
