// The counter engine as one table: every kind of counter, wraps, range limits and the
// readings that must keep the previous rate instead of storing a NaN or infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "counterengine.h"
#include "cpusamples.h"
#include "memsamples.h"

namespace {

using CounterEngine::Kind;

constexpr uint64_t k2to32 = uint64_t{1} << 32;
constexpr uint64_t k2to48 = uint64_t{1} << 48;
// One DRAM energy unit is 1/65536 of a joule, so 65536 * 30 units over one second read as 30 W.
constexpr double kDramUnit = 65536.0;  // 2^16

struct Case {
    const char* name;
    Kind kind;
    uint64_t prevTime, prevValue;
    double prevRate;
    uint64_t now, value;
    double unit;
    double rate;
    double delta;
    // Differences are taken modulo 2^width: a 48-bit counter going from 2^48 - 1 to 2 gives a
    // difference of 3.
    unsigned width = 64;  // of the counter, in bits
};

// Rates divide the difference by the unit and by the elapsed microseconds over 10^6. For example,
// 2.6e9 over 500000 µs gives 5.2e9. A zero difference gives rate 0 even without elapsed time. A
// reading of 2001 J over 2 s is 1000.5 W, above the 1000 W limit, so the previous rate 3 stays.
// MemLines counts 64-byte lines in 10^6-byte units: 15625000 lines in one second is 1000 MB/s.
// TscPercent takes `now` as time-stamp ticks: 250 out of 1000 is 25.
const Case kCases[] = {
    // Rates per second from microseconds.
    {"rate per second", Kind::Rate, 1000000, 1000, 5, 2000000, 3000, 1, 2000, 2000},
    {"rate over half a second", Kind::Rate, 0, 0, 0, 500000, 2600000000u, 1, 5.2e9, 2.6e9},
    {"rate wraps modulo 2^64", Kind::Rate, 0, UINT64_MAX - 9, 0, 1000000, 10, 1, 20, 20},
    {"48-bit counter wraps at 48 bits", Kind::Rate, 0, k2to48 - 10, 0, 1000000, 10, 1, 20, 20, 48},
    {"48-bit delta wraps at 48 bits", Kind::Delta, 0, k2to48 - 1, 7, 1000000, 2, 1, 7, 3, 48},
    {"48-bit counter without a wrap", Kind::Rate, 0, 100, 0, 1000000, 350, 1, 250, 250, 48},
    {"rate without change", Kind::Rate, 0, 77, 5, 1000000, 77, 1, 0, 0},
    {"rate without elapsed time", Kind::Rate, 1000, 10, 42, 1000, 20, 1, 42, 10},
    // Package energy: a 32-bit counter in units of 2^-ESU joules.
    {"energy in watts", Kind::Energy, 0, 0, 0, 1000000, 16384 * 85, 16384, 85, 16384 * 85},
    {"energy wraps at 32 bits", Kind::Energy, 0, k2to32 - 256, 0, 1000000, 256, 1, 512, 512},
    {"energy of exactly 1000 W", Kind::Energy, 0, 0, 3, 1000000, 1000, 1, 1000, 1000},
    {"energy above 1000 W keeps the previous", Kind::Energy, 0, 0, 3, 2000000, 2001, 1, 3, 2001},
    {"energy without change", Kind::Energy, 0, 5, 3, 1000000, 5, 1, 0, 0},
    {"energy without elapsed time", Kind::Energy, 7, 5, 3, 7, 9, 1, 3, 4},
    {"energy with a zero unit", Kind::Energy, 0, 0, 3, 1000000, 9, 0, 3, 9},
    {"energy with a NaN unit", Kind::Energy, 0, 0, 3, 1000000, 9, NAN, 3, 9},
    // Residency against time-stamp ticks.
    {"tsc percent", Kind::TscPercent, 1000, 0, 0, 2000, 250, 1, 25, 250},
    {"tsc percent without change", Kind::TscPercent, 1000, 9, 4, 2000, 9, 1, 0, 0},
    {"tsc percent without tsc change", Kind::TscPercent, 1000, 0, 4, 1000, 250, 1, 4, 250},
    // Difference only.
    {"delta keeps the rate", Kind::Delta, 0, 100, 7, 1000000, 350, 1, 7, 250},
    {"delta without elapsed time", Kind::Delta, 5, 100, 0, 5, 350, 1, 0, 250},
    // DRAM energy: 64-bit arithmetic, so a wrap gives a huge difference that is rejected.
    // clang-format off
    {"dram power", Kind::DramEnergy, 0, 0, 0, 1000000, 65536 * 30, kDramUnit, 30, 65536 * 30},
    {"dram power over two seconds", Kind::DramEnergy, 1000000, 65536, 0, 3000000, 65536 * 41, kDramUnit, 20,
     65536 * 40},
    {"dram wrap keeps the previous", Kind::DramEnergy, 0, k2to32 - 256, 12, 1000000, 256, kDramUnit, 12,
     static_cast<double>(uint64_t{256} - (k2to32 - 256))},
    {"dram without change", Kind::DramEnergy, 0, 9, 12, 1000000, 9, kDramUnit, 0, 0},
    {"dram without elapsed time", Kind::DramEnergy, 4, 9, 12, 4, 99, kDramUnit, 12, 90},
    // clang-format on
    // Memory-controller lines of 64 bytes, in MB/s.
    {"memory bandwidth", Kind::MemLines, 0, 0, 0, 1000000, 15625000, 1, 1000, 15625000},
    {"memory bandwidth over 2 ms", Kind::MemLines, 1000, 100, 0, 3000, 200100, 1, 6400, 200000},
    {"memory without traffic", Kind::MemLines, 0, 9, 55, 1000000, 9, 1, 0, 0},
    {"memory without traffic or time", Kind::MemLines, 8, 9, 55, 8, 9, 1, 0, 0},
    {"memory traffic without time", Kind::MemLines, 8, 9, 55, 8, 10, 1, 55, 1},
};

TEST(CounterEngine, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TimeSamples before;
        before.curTime = c.prevTime;
        before.curValue = c.prevValue;
        before.rate = c.prevRate;
        // step moves the old current time and value into the previous fields and stores the new
        // reading as current. Tracking() leaves extremes off.
        TimeSamples after = CounterEngine::step(before, c.kind, c.value, c.now, c.unit, Tracking(), c.width);
        EXPECT_EQ(after.prevTime, c.prevTime);
        EXPECT_EQ(after.prevValue, c.prevValue);
        EXPECT_EQ(after.curTime, c.now);
        EXPECT_EQ(after.curValue, c.value);
        // Checked before the exact comparison so a NaN or infinity is reported as such rather than
        // as a mismatch.
        ASSERT_TRUE(std::isfinite(after.rate));
        EXPECT_DOUBLE_EQ(after.rate, c.rate);
        EXPECT_DOUBLE_EQ(after.delta, c.delta);
        // Extremes stay put unless tracking is on.
        EXPECT_EQ(after.min, 1e10);
        // These are the untouched initial values of a TimeSamples record.
        EXPECT_EQ(after.max, 0);
    }
}

TEST(CounterEngine, FirstUpdateComparesAgainstZeros) {
    // A default record starts at time 0 and value 0, so 500 after 2 s gives a rate of 250.
    TimeSamples rec = CounterEngine::step(TimeSamples(), Kind::Rate, 500, 2000000, 1);
    EXPECT_DOUBLE_EQ(rec.delta, 500);
    EXPECT_DOUBLE_EQ(rec.rate, 250);
    rec = CounterEngine::step(rec, Kind::Rate, 1500, 3000000, 1);
    EXPECT_DOUBLE_EQ(rec.rate, 1000);
}

TEST(CounterEngine, TracksExtremesOnlyWhenAsked) {
    Tracking both{true, true};
    TimeSamples rec;
    // The rates come out as 0, 300 and 100, so the minimum is the first reading and the maximum is
    // the second.
    rec = CounterEngine::step(rec, Kind::Rate, 0, 1000000, 1, both);
    rec = CounterEngine::step(rec, Kind::Rate, 300, 2000000, 1, both);
    rec = CounterEngine::step(rec, Kind::Rate, 400, 3000000, 1, both);
    EXPECT_DOUBLE_EQ(rec.min, 0);
    EXPECT_DOUBLE_EQ(rec.max, 300);

    // The first flag tracks the minimum and the second the maximum, as the unchanged min of 200
    // shows.
    Tracking maxOnly{false, true};
    // Initialized as value 0, min 200, max 0.
    Tracked<int32_t> temp{0, 200, 0};
    temp.set(55, maxOnly);
    temp.set(40, maxOnly);
    EXPECT_EQ(temp.value, 40);
    EXPECT_EQ(temp.min, 200);
    EXPECT_EQ(temp.max, 55);
}

TEST(SampleRecords, InitialValues) {
    CPUExtSamples ext(6);
    ASSERT_EQ(ext.samples.size(), 6u);
    // at() returns null for an index past the last thread.
    EXPECT_EQ(ext.at(6), nullptr);
    const CPUSamples& s = *ext.at(5);
    // The minima start at values above any real reading, so the first tracked reading replaces
    // them.
    EXPECT_EQ(s.frequency.value, 1e10);
    EXPECT_EQ(s.frequency.min, 1e10);
    EXPECT_EQ(s.utilization.min, 100);
    EXPECT_EQ(s.temperature.min, 200);
    EXPECT_EQ(s.thermal.throttle.min, 1u);
    EXPECT_EQ(s.thermal.criticalLog.min, 0u);
    EXPECT_EQ(s.tsc.min, 1e10);
    EXPECT_EQ(ext.vid.min, 10.0);

    MEMExtSamples mem(2, 3);
    ASSERT_EQ(mem.channels.size(), 6u);
    // channel(a, b) is channels[a * 3 + b] for 3 channels per unit, so (1, 2) is index 5; either
    // index out of range gives null.
    EXPECT_EQ(mem.channel(1, 2), mem.channels[5].get());
    EXPECT_EQ(mem.channel(0, 3), nullptr);
    EXPECT_EQ(mem.channel(2, 0), nullptr);
    EXPECT_EQ(mem.dimmTemp, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(mem.channels[0]->counters[3].curValue, 0u);
}

}  // namespace
