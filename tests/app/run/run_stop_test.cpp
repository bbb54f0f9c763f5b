// The run's stop: requests from any thread, the first status kept, every sleeper woken at
// once, the scaled clock, and the settings record's flag that reads and sets the same stop.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "run_stop.h"
#include "zorcli.h"

namespace {

constexpr uint64_t kHour = 3600ULL * 1000000ULL;

// Starts n threads that each sleep `micros` and keep sleepFor's answer.
struct Sleepers {
    Sleepers(RunStop& stop, unsigned n, uint64_t micros) : answers(n) {
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back([&stop, this, i, micros] { answers[i] = stop.sleepFor(micros) ? 1 : 2; });
        // Every thread is inside sleepFor once its time is counted.
        while (stop.requestedSleepMicros() < n * micros) std::this_thread::yield();
    }
    void join() {
        for (auto& t : threads) t.join();
    }
    std::vector<std::atomic<int>> answers;
    std::vector<std::thread> threads;
};

TEST(RunStop, RequestFromAnotherThreadEndsEverySleepOfAnHourAtOnce) {
    RunStop stop;
    Sleepers sleepers(stop, 4, kHour);
    std::thread([&stop] { EXPECT_TRUE(stop.request(7)); }).join();
    sleepers.join();  // an hour each unless the request woke them
    for (auto& a : sleepers.answers) EXPECT_EQ(a, 1) << "the sleep ran out instead of being stopped";
    EXPECT_EQ(stop.status(), 7);
}

TEST(RunStop, LongestSleepIsStillWokenByTheStop) {
    // A sleep of every microsecond there is must not overflow into "over at once".
    RunStop stop;
    Sleepers sleeper(stop, 1, UINT64_MAX);
    stop.request(0);
    sleeper.join();
    EXPECT_EQ(sleeper.answers[0], 1);
}

TEST(RunStop, FirstRequestKeepsItsStatus) {
    RunStop stop;
    EXPECT_FALSE(stop.requested());
    EXPECT_EQ(stop.status(), RunStop::kNormalStatus);
    EXPECT_TRUE(stop.request(3));
    EXPECT_FALSE(stop.request(0));
    EXPECT_FALSE(stop.request(5));
    EXPECT_TRUE(stop.requested());
    EXPECT_EQ(stop.status(), 3);
}

TEST(RunStop, RacingRequestsHaveOneWinnerWhoseStatusIsKept) {
    for (int round = 0; round < 20; ++round) {
        RunStop stop;
        std::atomic<int> winners{0}, winner{-1};
        std::vector<std::thread> threads;
        for (int i = 1; i <= 8; ++i)
            threads.emplace_back([&, i] {
                if (stop.request(i)) {
                    ++winners;
                    winner = i;
                }
            });
        for (auto& t : threads) t.join();
        ASSERT_EQ(winners, 1);
        EXPECT_EQ(stop.status(), winner);
    }
}

TEST(RunStop, SleepAfterTheStopReturnsAtOnce) {
    RunStop stop;
    stop.request(0);
    EXPECT_TRUE(stop.sleepFor(kHour));
    stop.waitForStop();  // returns: the stop is requested
}

TEST(RunStop, ScaledClockRunsOutAndCountsTheTimeAskedFor) {
    RunStop stop;
    stop.setClockScale(1e-6);  // an hour of the run's clock is 3.6 ms
    EXPECT_FALSE(stop.sleepFor(kHour));
    EXPECT_FALSE(stop.sleepFor(0));
    EXPECT_FALSE(stop.sleepFor(500000));
    EXPECT_EQ(stop.requestedSleepMicros(), kHour + 500000);
    EXPECT_FALSE(stop.requested());
}

TEST(RunStop, WaitForStopReturnsWhenAnotherThreadStops) {
    RunStop stop;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        stop.waitForStop();
        done = true;
    });
    stop.request(2);
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(RunStop, ResetMakesAFreshStopAndKeepsTheScale) {
    RunStop stop;
    stop.setClockScale(1e-6);
    stop.request(4);
    stop.reset();
    EXPECT_FALSE(stop.requested());
    EXPECT_EQ(stop.status(), RunStop::kNormalStatus);
    EXPECT_EQ(stop.requestedSleepMicros(), 0u);
    EXPECT_FALSE(stop.sleepFor(kHour));  // still scaled: returns after 3.6 ms
}

// The descriptor the platform library waits on beside its commands: readable from the
// request on, until a reset.
TEST(RunStop, StopDescriptorIsReadableFromTheRequestUntilAReset) {
    RunStop stop;
    const StopCheck& check = stop;
    ASSERT_GE(check.stopDescriptor(), 0);
    auto readable = [&check] {
        pollfd look = {check.stopDescriptor(), POLLIN, 0};
        return ::poll(&look, 1, 0) == 1 && (look.revents & POLLIN);
    };
    EXPECT_FALSE(readable());
    std::thread([&stop] { stop.request(1); }).join();
    EXPECT_TRUE(check.requested());
    EXPECT_TRUE(readable());
    EXPECT_FALSE(stop.request(2));
    EXPECT_TRUE(readable());  // still, after a request that changed nothing
    stop.reset();
    EXPECT_FALSE(check.requested());
    EXPECT_FALSE(readable());
    stop.request(0);
    EXPECT_TRUE(readable());
}

TEST(RunStop, SettingsFlagIsTheRunsStop) {
    ZORCli z;
    EXPECT_FALSE(z.stopRequested);
    z.runStop.request(9);
    EXPECT_TRUE(z.stopRequested);
    z.setDefaults();  // a fresh run
    EXPECT_FALSE(z.runStop.requested());
    z.stopRequested = true;  // a normal stop
    EXPECT_TRUE(z.runStop.requested());
    EXPECT_EQ(z.runStop.status(), RunStop::kNormalStatus);
    EXPECT_TRUE(z.runStop.sleepFor(kHour));
}

}  // namespace
