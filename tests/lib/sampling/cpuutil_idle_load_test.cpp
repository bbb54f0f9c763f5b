// An idle thread has no frequency of its own: 0, and no part in the package's average, its
// maximum or its pair's mean, from the first pass on (not the initial 1e10 Hz). The sampler
// times frequencies by the real clock, so these passes take real time.
#include <gtest/gtest.h>
#include <unistd.h>

#include "sim_sampler_fixture.h"

namespace {

TEST(CPUUtilIdle, IdleThreadsHaveNoFrequency) {
    for (CPUUtil::FrequencyMethod method : {CPUUtil::FREQ_FIXED, CPUUtil::FREQ_APERF_MPERF}) {
        SCOPED_TRACE(testing::Message() << "method " << method);
        SamplerBench b(samplerProfile("cvt", 2, 2));
        ASSERT_TRUE(b.cpu->isSmtON());
        b.scriptBusy({0.0, 0.0, 1.0, 0.0});  // one busy thread of four, the even one of core 1
        b.util->setFreqMethod(method);
        b.util->initialize(true);
        b.samplePass();
        b.util->sample();
        // Not run since the start.
        for (unsigned t : {0u, 1u, 3u}) EXPECT_EQ(b.rec(t).frequency.value, 0.0) << "thread " << t;
        usleep(100000);
        b.samplePass();
        b.util->sample();

        const double busy = b.rec(2).frequency.value;
        double truth = b.live->coreRatio(b.server(), 0, 1) * SimCpuLive::kReferenceHz;
        EXPECT_NEAR(busy, truth, truth * 0.05);
        for (unsigned t : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << "thread " << t);
            EXPECT_EQ(b.rec(t).frequency.value, 0.0);
            EXPECT_EQ(b.util->frequency(t), 0.0);
        }
        EXPECT_DOUBLE_EQ(b.ext.avgFrequency, busy);
        EXPECT_DOUBLE_EQ(b.ext.maxFrequency, busy);
        EXPECT_EQ(b.rec(0).coreFrequency, 0.0);          // both threads idle
        EXPECT_DOUBLE_EQ(b.rec(2).coreFrequency, busy);  // the pair's mean leaves its idle thread out
        EXPECT_DOUBLE_EQ(b.util->coreAvgFrequency(), b.util->frequency(2));
        EXPECT_DOUBLE_EQ(b.util->coreMaxFrequency(), b.util->frequency(2));
        EXPECT_NEAR(b.util->frequency(2), truth, truth * 0.05);
    }
}

}  // namespace
