// The FPGA test on simulated cards: the lines of selected and skipped cards, the bitstream
// programmed into the selected ones and their load elements set by their workers at the
// power level, a level without a row, the bitstreams refused, and no card left loaded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "fixture_root.h"
#include "wait_until.h"
#include "working_dir.h"
#include "zorcli_sim_fixture.h"
#include "zorgen.h"

namespace {

FpgaZOR::SimFpgaSetup cardsOf(unsigned count) {
    FpgaZOR::SimFpgaSetup setup;
    for (unsigned i = 0; i < count; ++i) setup.cards.push_back(FpgaZOR::defaultSimFpgaCard(i));
    return setup;
}

using Loads = std::vector<uint32_t>;

// A front end with simulated cards whose driver is up, a generator, and a private working
// directory holding the bitstream the simulated cards accept.
class FpgaTest : public testing::Test {
protected:
    explicit FpgaTest(unsigned cards = 3) : fe(simSystemProfile("cvt_fpga"), cardsOf(cards)), gen(&fe.cli) {
        testing::internal::CaptureStdout();
        fe.cli.LoadDriver();
        fe.cli.InitFPGA();
        capturedStdout();
        fe.cli.fpgaPresent = true;
        fe.cli.ft = 1;
    }
    ~FpgaTest() override { ZORGen::m_workload.stopAllProcesses(); }

    bool writeBitstream() { return std::system(ZOR_SIM_GBS_BIN) == 0; }

    std::string run() {
        testing::internal::CaptureStdout();
        gen.runFPGATest();
        return capturedStdout();
    }

    Loads loads(unsigned card) {
        uint32_t out[3] = {~0u, ~0u, ~0u};
        fe.fpga->loadElements(card, out);
        return {out[0], out[1], out[2]};
    }

    // The workers set the load elements in their own time: wait until the card shows them.
    Loads loadsOnceSet(unsigned card) {
        waitUntil([&] { return loads(card) != Loads{0, 0, 0}; });
        return loads(card);
    }

    // Waits until every worker has ended by itself (an invalid level returns at once).
    void waitWorkersEnded() {
        for (pid_t pid : ZORGen::m_workload.processIds()) {
            siginfo_t info{};
            waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
        }
    }

    SimFrontEnd fe;
    ZORGen gen;
    FixtureRoot root;
    WorkingDir cwd{root.path()};
};

TEST_F(FpgaTest, SelectedCardsLoadedAtTheLevelSkippedOnesUntouchedAllStoppedAtTheEnd) {
    ASSERT_EQ(fe.cli.devices.size(), 3u);
    ASSERT_TRUE(writeBitstream());
    const struct {
        unsigned level;
        Loads expected;
    } levels[] = {{100, {2000, 1500, 1000}}, {50, {795, 590, 390}}, {95, {2000, 1500, 1000}}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.level);
        fe.cli.fpgaMask = 0x5;
        fe.cli.fp = l.level;
        fe.cli.fpgaTestRan = false;
        testing::internal::CaptureStdout();
        gen.runFPGATest();
        const Loads set0 = loadsOnceSet(0), set2 = loadsOnceSet(2);
        // The workers print their line right after setting the card.
        waitUntil([] {
            const std::string so = stdoutSoFar();
            return so.find("FPGA_0: Running GBS... ") != std::string::npos &&
                   so.find("FPGA_2: Running GBS... ") != std::string::npos;
        });
        const std::string out = capturedStdout();
        const std::string level = std::to_string(l.level);
        // Each worker prints its text and its line end as two writes, whenever it runs: in
        // the middle of the generator's lines, of one of them, or of the other worker's
        // line. Without the workers' pieces, the generator's lines follow card order.
        std::string own = out;
        for (const std::string worker : {"FPGA_0: Running GBS... ", "FPGA_2: Running GBS... "}) {
            const size_t at = own.find(worker);
            ASSERT_NE(at, std::string::npos) << worker << " in " << out;
            own.erase(at, worker.size());
        }
        const std::string config = "[TESTCFG] TestSel=1 (TDP), PwrLevel=" + level + "\n";
        const std::string expected = "FPGA_0: " + config +
                                     "FPGA_0: Loading GBS... ->SUCCESS.\n"
                                     "FPGA_1: [TESTCFG] This FPGA is not selected. Test Skipped.\n"
                                     "FPGA_1: Skipped.\n"
                                     "FPGA_2: " +
                                     config + "FPGA_2: Loading GBS... ->SUCCESS.\n";
        // The workers' two line ends are somewhere in what is left: some pair of them goes.
        std::vector<size_t> ends;
        for (size_t at = own.find('\n'); at != std::string::npos; at = own.find('\n', at + 1))
            ends.push_back(at);
        bool found = false;
        for (size_t a = 0; a < ends.size() && !found; ++a)
            for (size_t b = a + 1; b < ends.size() && !found; ++b) {
                std::string rest = own;
                rest.erase(ends[b], 1);
                rest.erase(ends[a], 1);
                found = rest.find(expected) != std::string::npos;
            }
        EXPECT_TRUE(found) << out;
        EXPECT_EQ(out.find("FPGA_1: Loading"), std::string::npos);
        EXPECT_TRUE(fe.cli.fpgaTestRan);
        EXPECT_EQ(ZORGen::m_workload.processIds().size(), 2u);
        EXPECT_TRUE(fe.fpga->programmed(0));
        EXPECT_FALSE(fe.fpga->programmed(1));
        EXPECT_TRUE(fe.fpga->programmed(2));
        EXPECT_EQ(set0, l.expected);
        EXPECT_EQ(set2, l.expected);
        EXPECT_EQ(loads(1), (Loads{0, 0, 0}));
        // Killing the workers alone leaves the cards loaded; the stop unloads every card
        // of the list, selected or not.
        ZORGen::m_workload.stopAllProcesses();
        EXPECT_EQ(loads(0), l.expected);
        testing::internal::CaptureStdout();
        ZORGen::stopFPGATest();
        const std::string stopped = capturedStdout();
        for (unsigned card = 0; card < 3; ++card) {
            EXPECT_TRUE(Contains(stopped, "FPGA_" + std::to_string(card) + ": Stopping GBS... SUCCESS\n"));
            EXPECT_EQ(loads(card), (Loads{0, 0, 0})) << card;
        }
    }
}

TEST_F(FpgaTest, LevelWithoutARowLeavesTheCardIdle) {
    ASSERT_TRUE(writeBitstream());
    for (unsigned level : {40u, 110u}) {
        fe.cli.fpgaMask = 0x1;
        fe.cli.fp = level;
        testing::internal::CaptureStdout();
        gen.runFPGATest();
        waitWorkersEnded();
        const std::string out = capturedStdout();
        const std::string row = level == 40 ? "6" : "4294967295";
        EXPECT_TRUE(Contains(out, "ERROR: Invalid FPGA power level index " + row + ".\n")) << level;
        EXPECT_EQ(out.find("Running GBS"), std::string::npos);
        EXPECT_TRUE(fe.fpga->programmed(0));
        EXPECT_EQ(loads(0), (Loads{0, 0, 0}));
        ZORGen::m_workload.stopAllProcesses();
    }
}

// The bitstream is opened once without following a link and must be a regular file that
// only its owner may write; anything else is refused and nothing is programmed.
TEST_F(FpgaTest, RefusedBitstreams) {
    const struct {
        const char* name;
        void (*make)();
    } cases[] = {
        // clang-format off
        {"link", [] { ASSERT_EQ(0, std::system(ZOR_SIM_GBS_BIN " real.gbs")); ASSERT_EQ(0, symlink("real.gbs", "fpga.gbs")); }},
        {"writable by others", [] { ASSERT_EQ(0, std::system(ZOR_SIM_GBS_BIN)); ASSERT_EQ(0, chmod("fpga.gbs", 0646)); }},
        {"writable by the group", [] { ASSERT_EQ(0, std::system(ZOR_SIM_GBS_BIN)); ASSERT_EQ(0, chmod("fpga.gbs", 0664)); }},
        {"directory", [] { ASSERT_EQ(0, mkdir("fpga.gbs", 0700)); }},
        {"missing", [] {}},
        // clang-format on
    };
    fe.cli.fpgaMask = 0x1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all("fpga.gbs", ignored);
        c.make();
        const std::string out = run();
        EXPECT_TRUE(Contains(out, "FPGA_0: Loading GBS... ->FAILED [-77].\n"));
        EXPECT_FALSE(fe.fpga->programmed(0));
        ZORGen::m_workload.stopAllProcesses();
    }
}

TEST_F(FpgaTest, WithoutCardsPresentNothingHappens) {
    fe.cli.fpgaPresent = false;
    const uint64_t slept = fe.cli.runStop.requestedSleepMicros();
    EXPECT_EQ(run(), "");
    EXPECT_FALSE(fe.cli.fpgaTestRan);
    EXPECT_TRUE(ZORGen::m_workload.processIds().empty());
    EXPECT_EQ(fe.cli.runStop.requestedSleepMicros(), slept);
    // Nor does the stop touch the cards.
    fe.cli.fpgaPresent = true;
    testing::internal::CaptureStdout();
    ZORGen::stopFPGATest();
    EXPECT_EQ(capturedStdout(), "");
}

}  // namespace
