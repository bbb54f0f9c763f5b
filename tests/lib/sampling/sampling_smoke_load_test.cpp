// End to end on the default simulated server: the model built by the facade's builder,
// one processor kept busy by a pinned child, two seconds of processor and memory samples.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "cpu.h"
#include "cpusamples.h"
#include "cputopology.h"
#include "cpuutil.h"
#include "memsamples.h"
#include "memutil.h"
#include "pinned_child.h"
#include "sim/sim_cpu_live.h"
#include "sim_sampler_fixture.h"
#include "sim_system_fixture.h"

namespace {

void samplePass(CPUUtil& cpu, CPUExtSamples& ext, MEMUtil& mem, MEMExtSamples& mext) {
    cpuSamplerPass(cpu, ext);
    mem.sampleDramPower(&mext.dramPower);
    mem.sampleDimmTemp(mext.dimmTemp);
    mem.sampleMCBandwidth(mext);
}

TEST(SamplingSmoke, LoadedProcessorShowsOnItsRowWithPlausibleFigures) {
    SimSystem sys(simSystemProfile("default"));
    SimCpuLive::of(sys.server)->start();  // the process's own server runs live from the start
    std::unique_ptr<SystemStats> model = sys.model();
    ASSERT_TRUE(model->initialize(true, false));
    CPUUtil& cpuUtil = *model->cpuStats(0);
    MEMUtil& memUtil = *model->memStats(0);
    CPU& cpu = *cpuUtil.cpu();

    const unsigned loadedOs = 0;  // the default server fits the machine: simulated processor N is real CPU N
    unsigned pkg = 0, core = 0, thread = 0, loaded = 0;
    ASSERT_EQ(model->topology()->osToOrdinal(loadedOs, &pkg, &core, &thread, &loaded), 1);
    ASSERT_EQ(pkg, 0u);

    CPUExtSamples ext(cpu.threadCount());
    MEMExtSamples mext(unsigned(memUtil.numMCs()), unsigned(memUtil.maxChannels()));
    PinnedChild child(int(loadedOs), spinForever);
    ASSERT_TRUE(child.pinned()) << "no child spinning on processor " << loadedOs;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the load shows in the busy share
    for (int pass = 0; pass < 3; ++pass) {
        if (pass) std::this_thread::sleep_for(std::chrono::seconds(1));
        samplePass(cpuUtil, ext, memUtil, mext);
    }

    const CPUSamples& busy = *ext.at(loaded);
    EXPECT_GT(busy.utilization.value, 90.0);
    EXPECT_LT(busy.utilization.value, 105.0);
    EXPECT_GT(busy.c0.rate, 90.0);
    EXPECT_GT(busy.frequency.value, 5e8);
    EXPECT_LT(busy.frequency.value, 1e10);
    for (unsigned t = 0; t < cpu.threadCount(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(std::isfinite(ext.at(t)->utilization.value));
        EXPECT_GE(ext.at(t)->utilization.value, 0.0);
        EXPECT_LT(ext.at(t)->utilization.value, 105.0);
        EXPECT_TRUE(std::isfinite(ext.at(t)->frequency.value));
    }
    for (unsigned c = 0; c < cpu.coreCount(); ++c) {
        EXPECT_GT(ext.at(c)->temperature.value, 0) << c;
        EXPECT_LT(ext.at(c)->temperature.value, 120) << c;
    }
    EXPECT_TRUE(std::isfinite(ext.pkgEnergy.rate));
    EXPECT_GT(ext.pkgEnergy.rate, 0.0);
    EXPECT_LT(ext.pkgEnergy.rate, 1000.0);
    EXPECT_GT(ext.avgTemperature, 0.0);
    EXPECT_LT(ext.avgTemperature, 120.0);
    EXPECT_NEAR(ext.avgC0 + ext.avgC1 + ext.avgC6, 100.0, 5.0);
    EXPECT_GT(ext.avgUtilization, 0.0);

    EXPECT_TRUE(std::isfinite(mext.dramPower.rate));
    EXPECT_GT(mext.dramPower.rate, 0.0);
    EXPECT_LT(mext.dramPower.rate, 1000.0);
    EXPECT_TRUE(std::isfinite(mext.readBw));
    EXPECT_GE(mext.readBw, 0.0);
    EXPECT_GE(mext.writeBw, 0.0);
}

}  // namespace
