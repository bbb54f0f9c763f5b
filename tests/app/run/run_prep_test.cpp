// Run preparation and shut-down on simulated servers: the records init builds, the order of
// its saves and of quit's restores in the access log, the counter controls quit cannot put
// back, thermal-log clearing, the monitor layout, the FPGA driver, the terminal's wrap and
// what an empty model gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "cpusamples.h"
#include "fixture_root.h"
#include "kernel_memory_fixture.h"
#include "memsamples.h"
#include "memutil.h"
#include "monplan.h"
#include "sim_msr_trace.h"
#include "text_count.h"
#include "zorcli_sim_fixture.h"
#include "msr_numbers.h"

namespace {

constexpr int kTimestampColumn = 0;
constexpr int kPC2Column = 13;

std::string initQuiet(ZORCli& z, bool* ok) {
    testing::internal::CaptureStdout();
    *ok = z.init();
    return capturedStdout();
}

size_t countWrites(const std::vector<MsrAccess>& all, unsigned msr) {
    return std::count_if(all.begin(), all.end(),
                         [msr](const MsrAccess& a) { return a.write && a.msr == msr; });
}

struct ShapeCase {
    const char* profile;
    bool ndlOrQrv;
    bool supportedGen;
    bool fpga;
    bool energyReporting;  // FMT switches energy reporting on
};

class RunPrepShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(RunPrepShape, InitBuildsTheRecordsAndQuitFreesThem) {
    const ShapeCase& c = GetParam();
    SimFrontEnd fe(c.profile);
    ASSERT_TRUE(fe.initialized);
    const SimProfile& p = fe.server().profile();
    bool ok = false;
    std::string out = initQuiet(fe.cli, &ok);
    ASSERT_TRUE(ok);
    auto accesses = msrAccesses(fe.server());
    EXPECT_EQ(fe.cli.socketCount, p.packages);
    EXPECT_EQ(fe.cli.ndlOrQrv, c.ndlOrQrv);
    EXPECT_EQ(fe.cli.supportedGen, c.supportedGen);
    EXPECT_EQ(fe.cli.fpgaPresent, c.fpga);
    EXPECT_EQ(fe.cli.devices.size(), c.fpga ? 1u : 0u);
    EXPECT_EQ(countWrites(accesses, kEnergyReporting), c.energyReporting ? p.packages : 0u);
    EXPECT_EQ(fe.cli.separator, " ");
    EXPECT_EQ(fe.cli.emptyCell, "-");
    ASSERT_EQ(fe.cli.cpuData.size(), p.packages);
    ASSERT_EQ(fe.cli.cpuSamples.size(), p.packages);
    ASSERT_EQ(fe.cli.memSamples.size(), p.packages);
    for (unsigned pkg = 0; pkg < p.packages; ++pkg) {
        const CCPUData& d = fe.cli.cpuData[pkg];
        EXPECT_EQ(d.index, pkg);
        ASSERT_EQ(d.cores.size(), p.coresPerPackage);
        for (unsigned core = 0; core < d.cores.size(); ++core) {
            EXPECT_EQ(d.cores[core].index, core);
            EXPECT_EQ(d.cores[core].memTestBuf[0], nullptr);
        }
        EXPECT_EQ(fe.cli.cpuSamples[pkg]->samples.size(), p.coresPerPackage * p.threadsPerCore);
        MEMUtil* mem = fe.cli.memStats(pkg);
        EXPECT_EQ(fe.cli.memSamples[pkg]->channels.size(), size_t(mem->numMCs() * mem->maxChannels()));
        // The first samples were taken: package power and frequency have a reading.
        EXPECT_GT(fe.cli.cpuSamples[pkg]->pkgEnergy.curTime, 0u) << pkg;
    }
    EXPECT_EQ(out.substr(out.size() - 5), "\x1b[?7h");

    fe.server().log().clear();
    fe.cli.quit();
    EXPECT_TRUE(fe.cli.cpuData.empty());
    EXPECT_TRUE(fe.cli.cpuSamples.empty());
    EXPECT_TRUE(fe.cli.memSamples.empty());
    // A second quit has nothing left to restore or free.
    fe.server().log().clear();
    fe.cli.quit();
    EXPECT_TRUE(msrAccesses(fe.server()).empty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, RunPrepShape,
                         testing::Values(ShapeCase{"default", false, true, false, false},
                                         ShapeCase{"two_package", false, true, false, false},
                                         ShapeCase{"cvt_fpga", false, true, true, false},
                                         ShapeCase{"fmt", false, true, false, true},
                                         ShapeCase{"ndl", true, true, false, false},
                                         ShapeCase{"ndl_d", false, false, false, false},
                                         ShapeCase{"qrv", true, true, false, false}),
                         [](const testing::TestParamInfo<ShapeCase>& i) {
                             return std::string(i.param.profile);
                         });

TEST(RunPrep, SavesComeFirstAndRestoresBeforeTheCounterControls) {
    SimFrontEnd fe("two_package");
    const SimProfile& p = fe.server().profile();
    fe.cli.coreTurboOption = true;
    fe.cli.uncoreRatioOption = true;
    fe.server().log().clear();  // what the library did while building the model
    bool ok = false;
    initQuiet(fe.cli, &ok);
    ASSERT_TRUE(ok);
    // Init: turbo of every package, then the uncore ratio of every package, before anything
    // is written.
    auto init = msrAccesses(fe.server());
    auto firstWrite = std::find_if(init.begin(), init.end(), [](const MsrAccess& a) { return a.write; });
    std::vector<MsrAccess> beforeWrites(init.begin(), firstWrite);
    std::vector<MsrAccess> saves;
    for (const auto& a : beforeWrites)
        if (a.msr == kMiscEnable || a.msr == kUncoreRatioLimit) saves.push_back(a);
    const unsigned pkg0 = p.osNumber(0, 0, 0), pkg1 = p.osNumber(1, 0, 0);
    EXPECT_EQ(msrTexts(saves), (std::vector<std::string>{
                                   "R 0x1a0@" + std::to_string(pkg0), "R 0x1a0@" + std::to_string(pkg1),
                                   "R 0x620@" + std::to_string(pkg0), "R 0x620@" + std::to_string(pkg1)}));

    fe.cli.setCoreTurbo(false, 0x3);
    fe.cli.setUncoreRatio(20, 0x3);
    fe.server().log().clear();
    fe.cli.quit();
    // Quit: turbo, then uncore, then the counter controls.
    std::vector<unsigned> order;
    for (const auto& a : msrAccesses(fe.server()))
        if (a.write && (order.empty() || order.back() != a.msr)) order.push_back(a.msr);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], kMiscEnable);
    EXPECT_EQ(order[1], kUncoreRatioLimit);
    EXPECT_EQ(order[2], kGlobalCtrl);
    EXPECT_EQ(std::count(order.begin() + 2, order.end(), kMiscEnable), 0);
    EXPECT_EQ(std::count(order.begin() + 2, order.end(), kUncoreRatioLimit), 0);
}

TEST(RunPrep, ThermalLogsClearedUnlessNoclear) {
    const struct {
        bool noClear;
        bool cleared;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SimFrontEnd fe("two_package");
        const SimProfile& p = fe.server().profile();
        fe.cli.noClear = c.noClear;
        bool ok = false;
        initQuiet(fe.cli, &ok);
        auto accesses = msrAccesses(fe.server());
        EXPECT_EQ(countWrites(accesses, kPkgThermStatus), c.cleared ? p.packages : 0u) << c.noClear;
        EXPECT_EQ(countWrites(accesses, kCoreThermStatus), c.cleared ? p.packages * p.coresPerPackage : 0u)
            << c.noClear;
        fe.cli.quit();
    }
}

TEST(RunPrep, DisplayTextsFilterAndWrap) {
    const struct {
        bool csv, noDash, noAutoWrap;
        uint32_t ct, filterIn, filterOut;
        const char *separator, *emptyCell, *wrap;
    } cases[] = {
        {false, false, false, 0, 0x1f, 0x1f, " ", "-", "\x1b[?7h"},
        {true, true, true, 3, 0x20, 0x20, ",", " ", "\x1b[?7l"},
        {false, true, false, 8, 0x20, 0x27, " ", " ", "\x1b[?7h"},
        {true, false, false, 8, 0x1f, 0x1f, ",", "-", "\x1b[?7h"},
    };
    for (const auto& c : cases) {
        SimFrontEnd fe("default");
        fe.cli.csvEnabled = c.csv;
        fe.cli.noDash = c.noDash;
        fe.cli.noAutoWrap = c.noAutoWrap;
        fe.cli.ct = c.ct;
        fe.cli.filterMask = c.filterIn;
        bool ok = false;
        std::string out = initQuiet(fe.cli, &ok);
        EXPECT_EQ(fe.cli.separator, c.separator);
        EXPECT_EQ(fe.cli.emptyCell, c.emptyCell);
        EXPECT_EQ(fe.cli.filterMask, c.filterOut) << c.ct;
        EXPECT_EQ(out, c.wrap);
        fe.cli.quit();
    }
    // Not in the wide format: the columns keep their widths.
    EXPECT_EQ(ZORCli::m_monHdr[kTimestampColumn].width, 24);
}

// The wide format's widths are the plan's: preparing wide runs, however often, leaves the
// process-wide column table as it is.
TEST(RunPrep, WideFormatWidensThePlanNotTheColumnTable) {
    for (int run = 0; run < 2; ++run) {
        SimFrontEnd fe("default");
        fe.cli.wideFormat = true;
        fe.cli.timestamp = true;
        bool ok = false;
        initQuiet(fe.cli, &ok);
        EXPECT_TRUE(ok);
        MonPlan plan(fe.cli, true);
        ASSERT_FALSE(plan.lead().empty());
        EXPECT_EQ(plan.lead().front().width, 27);
        ASSERT_FALSE(plan.groups().empty());
        const std::vector<MonPlanCell>& cells = plan.groups().front().cells;
        auto pc2 = std::find_if(cells.begin(), cells.end(),
                                [](const MonPlanCell& c) { return c.column == MON_PC2; });
        ASSERT_NE(pc2, cells.end());
        EXPECT_EQ(pc2->width, 16);  // the table's 6, the wide format's 3, the processor group's 7
        fe.cli.quit();
    }
    EXPECT_EQ(ZORCli::m_monHdr[kTimestampColumn].width, 24);
    EXPECT_EQ(ZORCli::m_monHdr[kPC2Column].width, 6);
}

// Both kinds of test buffer of a thread slot are the records' own: quit unmaps them.
TEST(RunPrep, QuitUnmapsTheMemoryAndPersistentMemoryTestBuffers) {
    SimFrontEnd fe("default");
    ASSERT_TRUE(fe.initialized);
    bool ok = false;
    initQuiet(fe.cli, &ok);
    ASSERT_TRUE(ok);
    FixtureRoot dir;
    const unsigned long length = 1ul << 16;
    bool allocated = false;
    // On a thread of its own: the allocations pin the thread that makes them.
    std::thread([&] {
        allocated = fe.cli.allocMEMTestMemory(0, 0, 0, length) &&
                    fe.cli.allocPmemTestMemory(dir.path().c_str(), 0, 0, 0, length);
    }).join();
    ASSERT_TRUE(allocated);
    const CCoreData& record = fe.cli.cpuData[0].cores[0];
    const uint64_t buffers[] = {reinterpret_cast<uint64_t>(record.memTestBuf[0]),
                                reinterpret_cast<uint64_t>(record.pmemTestBuf[0])};
    for (uint64_t b : buffers) EXPECT_EQ(mappingAt(b).perms.substr(0, 2), "rw") << std::hex << b;
    fe.cli.quit();
    for (uint64_t b : buffers) EXPECT_EQ(mappingAt(b).perms, "") << std::hex << b;
}

// The counter controls the library programmed are put back by quit, also before init; each
// that cannot be is named once with the value it holds, the memory controllers' box control
// after their controls.
TEST(RunPrep, QuitNamesTheCounterControlsItCannotPutBack) {
    SimFrontEnd fe("cvt");
    ASSERT_TRUE(fe.initialized);
    const PmonRegister& channel = fe.cli.memStats(0)->mem()->getMemMC()[0].channels[0].pmonRegs[0];
    SimFaults& faults = fe.server().faults();
    faults.failMsrWrite(kFixedCtrl, 0);
    faults.failMsrWrite(kGlobalCtrl);
    faults.failMsrRead(kGlobalCtrl);
    faults.failPciWrite(0, channel.bus, channel.device, channel.function);
    testing::internal::CaptureStderr();
    fe.cli.quit();
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string memory =
        " of controller 0, channel 0 not restored: the register could not be changed; value left: ";
    EXPECT_EQ(
        linesWith(err, " not restored"),
        (std::vector<std::string>{
            "CPU_0: counter control MSR 0x38d not restored on processor 0: the register could not be "
            "changed; "
            "value left: 0x0000000000000377\n",
            "CPU_0: counter control MSR 0x38f not restored: the register could not be changed; value left: "
            "unknown\n",
            "CPU_0: memory counter control 0" + memory + "0x00400304\n",
            "CPU_0: memory counter control 1" + memory + "0x00400c04\n",
            "CPU_0: memory counter control 2" + memory + "0x004000e3\n",
            "CPU_0: memory counter control 3" + memory + "0x004000e7\n",
            "CPU_0: memory counter box control" + memory + "0x00030000\n"}))
        << err;
    EXPECT_TRUE(fe.cli.settingLeftChanged());
}

// The global control is programmed as it is found after boot: a write-back that fails leaves
// it as found, so it is no line and fails nothing; the failed write is named once by the
// hardware access.
TEST(RunPrep, QuitDoesNotNameAControlLeftAsFound) {
    SimFrontEnd fe("cvt");
    ASSERT_TRUE(fe.initialized);
    fe.server().faults().failMsrWrite(kGlobalCtrl, 0);
    testing::internal::CaptureStderr();
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesWith(err, " not restored"), std::vector<std::string>{}) << err;
    EXPECT_EQ(occurrences(err, "wrmsr: write error (MSR 0x38f, processor 0): "), 1u) << err;
    EXPECT_FALSE(fe.cli.settingLeftChanged());
}

TEST(RunPrep, FailedDriverLoadReportsItsCodeAndRunsWithoutFPGA) {
    FpgaZOR::SimFpgaSetup cards = FpgaZOR::simFpgaSetupForProfile(simSystemProfile("cvt_fpga"));
    cards.driverPresent = false;
    SimFrontEnd fe(simSystemProfile("cvt_fpga"), cards);
    testing::internal::CaptureStderr();
    bool ok = false;
    initQuiet(fe.cli, &ok);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(fe.cli.fpgaPresent);
    EXPECT_TRUE(fe.cli.devices.empty());
    EXPECT_EQ(err.rfind("Error loading FPGA driver: error ", 0), 0u) << err;
    EXPECT_EQ(err.find("Success"), std::string::npos) << err;  // no stale errno text
    fe.cli.quit();
}

TEST(RunPrep, ModelWithoutPackagesIsAnInitFailure) {
    CZORLib failed;
    failed.setSources([] { return new FailingAccess("no registers"); }, simHostCommand);
    testing::internal::CaptureStderr();
    ASSERT_FALSE(failed.Initialize(false, false));
    testing::internal::GetCapturedStderr();
    CZORLib never;  // not initialised: no model at all
    for (CZORLib* lib : {&failed, &never}) {
        ZORCli z;
        z.setLibrary(lib);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(z.init());
        z.quit();
        EXPECT_EQ(capturedStdout(), "");
        EXPECT_EQ(z.socketCount, 0u);
        EXPECT_TRUE(z.cpuData.empty());
        EXPECT_TRUE(z.cpuSamples.empty());
    }
}

}  // namespace
