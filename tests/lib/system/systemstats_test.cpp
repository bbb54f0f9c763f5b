// The system model builder on every simulated server: the objects it builds per package,
// the order in which the processor sampler and the memory model touch the hardware, the
// restoring teardown, and a build that stops half-way.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "capture.h"
#include "chipset.h"
#include "cpu.h"
#include "cputopology.h"
#include "cpuutil.h"
#include "mem.h"
#include "memutil.h"
#include "sim_system_fixture.h"
#include "msr_numbers.h"

namespace {

// Values a previous user of the counters left behind; the model must put them back.
constexpr uint64_t kFoundGlobal = 0x3;
constexpr uint64_t kFoundFixed = 0xB0;

using AccessKey = std::tuple<int, int, unsigned, unsigned, unsigned, uint64_t>;

AccessKey keyOf(const SimAccessEntry& e) {
    return AccessKey(int(e.space), e.segment, e.bus, e.device, e.function, e.address);
}

// The registers the memory model of package 0 reaches that its processor model and chipset
// do not: found by building those three alone on a server of the same profile.
std::set<AccessKey> memoryModelKeys(const SimProfile& p) {
    SimSystem sys(p);
    SimMSR msr(sys.server);
    msr.initialize();
    CPUTopology topology;
    topology.build();
    std::unique_ptr<CPU> cpu(CPU::createInstance(0, &msr, &topology));
    Chipset chipset(0, cpu.get(), cpu.get(), &msr);
    std::set<AccessKey> before, after;
    for (const auto& e : sys.server.log().entries()) before.insert(keyOf(e));
    const uint64_t mark = sys.server.log().total();
    std::unique_ptr<MEM> mem(MEM::createInstance(cpu.get(), &chipset, &msr, &topology));
    mem->init();
    for (const auto& e : sys.server.log().entries())
        if (e.sequence >= mark && !before.count(keyOf(e))) after.insert(keyOf(e));
    return after;
}

class EveryProfile : public testing::TestWithParam<std::string> {};

TEST_P(EveryProfile, BuildsEachPackageAndRestoresTheCounterControls) {
    const SimProfile p = simSystemProfile(GetParam());
    const std::set<AccessKey> memKeys = memoryModelKeys(p);
    // Only the generic model of an unsupported processor reaches no memory register.
    EXPECT_TRUE(!memKeys.empty() || GetParam() == "unsupported");
    SimSystem sys(p);
    for (unsigned os = 0; os < p.logicalCount(); ++os) {
        sys.server.pokeMsr(os, kGlobalCtrl, kFoundGlobal);
        sys.server.pokeMsr(os, kFixedCtrl, kFoundFixed);
    }
    std::unique_ptr<SystemStats> model = sys.model();
    ASSERT_TRUE(model->initialize(true, false)) << model->error();

    ASSERT_EQ(model->packageCount(), p.packages);
    EXPECT_GT(model->totalMemory(), 0.0);
    for (unsigned pkg = 0; pkg < p.packages; ++pkg) {
        SCOPED_TRACE(pkg);
        CPUUtil* util = model->cpuStats(pkg);
        MEMUtil* memUtil = model->memStats(pkg);
        ASSERT_NE(util, nullptr);
        ASSERT_NE(memUtil, nullptr);
        ASSERT_NE(model->getChipset(pkg), nullptr);
        EXPECT_EQ(util->cpu()->getPkgNum(), pkg);
        EXPECT_EQ(util->cpu()->threadCount(), p.coresPerPackage * p.threadsPerCore);
        EXPECT_EQ(util->chipset(), model->getChipset(pkg));
        EXPECT_EQ(util->mem(), nullptr);
        EXPECT_EQ(util->freqMethod, CPUUtil::FREQ_APERF_MPERF);
        EXPECT_EQ(memUtil->cpu(), util->cpu());
        ASSERT_NE(memUtil->mem(), nullptr);
        EXPECT_EQ(memUtil->mem()->getMemMC().size(), size_t(memUtil->numMCs()));
        EXPECT_EQ(model->getChipset(pkg)->getSktNum(), int(pkg));
        for (unsigned t = 0; t < util->cpu()->threadCount(); ++t)
            EXPECT_EQ(sys.server.peekMsr(util->cpu()->osThreadNum(t), kFixedCtrl) & 0xFFFFFFFF, 0x377u);
    }
    EXPECT_EQ(model->cpuStats(p.packages), nullptr);
    EXPECT_EQ(model->memStats(p.packages), nullptr);
    EXPECT_EQ(model->getChipset(p.packages), nullptr);

    // Every thread's counter controls of package 0 were read before the memory model was.
    std::set<unsigned> saved;
    bool memoryTouched = false;
    const CPU* cpu0 = model->cpuStats(0)->cpu();
    for (const auto& e : sys.server.log().entries()) {
        if (memKeys.count(keyOf(e))) memoryTouched = true;
        if (e.space == SimSpace::Msr && !e.write && e.address == kFixedCtrl) {
            unsigned pkg = 0, core = 0, thread = 0, pkgThread = 0;
            model->topology()->osToOrdinal(e.cpu, &pkg, &core, &thread, &pkgThread);
            if (pkg == 0 && !saved.count(e.cpu)) {
                EXPECT_FALSE(memoryTouched)
                    << "processor " << e.cpu << " saved after the memory model was touched";
                saved.insert(e.cpu);
            }
        }
    }
    EXPECT_EQ(saved.size(), size_t(cpu0->threadCount()));

    model.reset();
    for (unsigned os = 0; os < p.logicalCount(); ++os) {
        EXPECT_EQ(sys.server.peekMsr(os, kGlobalCtrl), kFoundGlobal) << "processor " << os;
        EXPECT_EQ(sys.server.peekMsr(os, kFixedCtrl), kFoundFixed) << "processor " << os;
    }
}

INSTANTIATE_TEST_SUITE_P(SystemStats, EveryProfile, testing::ValuesIn(simProfileNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(SystemStats, FixedCountersChooseTheFixedCounterMethod) {
    SimSystem sys(simSystemProfile("two_package"));
    std::unique_ptr<SystemStats> model = sys.model();
    ASSERT_TRUE(model->initialize(false, true));
    for (unsigned pkg = 0; pkg < model->packageCount(); ++pkg)
        EXPECT_EQ(model->cpuStats(pkg)->freqMethod, CPUUtil::FREQ_FIXED);
}

TEST(SystemStats, DriverFlagFollowsTheAccess) {
    for (bool driver : {true, false}) {
        SimProfile p = simSystemProfile("default");
        p.physicalMemoryDriver = driver;
        SimSystem sys(p);
        std::unique_ptr<SystemStats> model = sys.model();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(model->initialize(false, false));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(model->isDriverLoaded(), driver);
    }
}

// The access cannot be initialised: nothing per package is built, the reason is kept, and
// the half-built model (access and empty topology) is torn down cleanly.
TEST(SystemStats, FailedAccessStopsTheBuildAndTearsDownCleanly) {
    auto model =
        std::unique_ptr<SystemStats>(new SystemStats([] { return new FailingAccess("no register access"); }));
    EXPECT_EQ(model->cpuStats(0), nullptr);
    EXPECT_FALSE(model->initialize(true, false));
    EXPECT_EQ(model->error(), "no register access");
    EXPECT_EQ(model->packageCount(), 0u);
    EXPECT_EQ(model->cpuStats(0), nullptr);
    EXPECT_EQ(model->memStats(0), nullptr);
    EXPECT_EQ(model->getChipset(0), nullptr);
    EXPECT_FALSE(model->initialize(true, false));  // not built a second time
    model.reset();
}

}  // namespace
