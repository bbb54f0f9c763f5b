// Turbo and uncore on a two-package simulated server: what the save reads, what the run
// writes on which logical processors, and what the end writes back, from the access log;
// what it names when a write-back fails.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "sim_msr_trace.h"
#include "text_count.h"
#include "zorcli_sim_fixture.h"
#include "msr_numbers.h"

namespace {

constexpr uint64_t kTurboOff = uint64_t{1} << 38;

struct TurboRun {
    std::vector<MsrAccess> during;  // the run's settings
    std::vector<MsrAccess> after;   // quit
    std::string out;
};

class TurboUncore : public testing::Test {
protected:
    TurboUncore() : fe("two_package"), p(fe.server().profile()) {}

    unsigned os(unsigned pkg, unsigned thread) const {
        unsigned perCore = p.threadsPerCore;
        return p.osNumber(pkg, thread / perCore, thread % perCore);
    }
    std::vector<unsigned> threadsOf(unsigned pkg) const {
        std::vector<unsigned> out;
        for (unsigned j = 0; j < p.coresPerPackage * p.threadsPerCore; ++j) out.push_back(os(pkg, j));
        return out;
    }
    void setTurboAtStart(unsigned pkg, bool on) {
        uint64_t v = fe.server().peekMsr(os(pkg, 0), kMiscEnable);
        fe.server().pokeMsr(os(pkg, 0), kMiscEnable, on ? v & ~kTurboOff : v | kTurboOff);
    }
    bool turboOn(unsigned pkg) { return !(fe.server().peekMsr(os(pkg, 0), kMiscEnable) & kTurboOff); }
    unsigned uncoreMax(unsigned pkg) { return fe.server().peekMsr(os(pkg, 0), kUncoreRatioLimit) & 0x7F; }

    // init, the generator's settings for the options, quit.
    TurboRun run() {
        TurboRun r;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(fe.cli.init());
        fe.server().log().clear();
        if (fe.cli.coreTurboOption) fe.cli.setCoreTurbo(fe.cli.coreTurboVal == 1, fe.cli.cpuMask);
        if (fe.cli.uncoreRatioOption) fe.cli.setUncoreRatio(fe.cli.uncoreRatioVal, fe.cli.cpuMask);
        r.during = msrAccesses(fe.server(), {kMiscEnable, kUncoreRatioLimit});
        fe.server().log().clear();
        fe.cli.quit();
        r.after = msrAccesses(fe.server(), {kMiscEnable, kUncoreRatioLimit});
        r.out = capturedStdout();
        return r;
    }

    static std::vector<MsrAccess> writes(const std::vector<MsrAccess>& all, unsigned msr) {
        std::vector<MsrAccess> out;
        for (const auto& a : all)
            if (a.write && a.msr == msr) out.push_back(a);
        return out;
    }
    static std::vector<unsigned> cpusOf(const std::vector<MsrAccess>& all) {
        std::vector<unsigned> out;
        for (const auto& a : all) out.push_back(a.cpu);
        return out;
    }

    SimFrontEnd fe;
    const SimProfile& p;
};

TEST_F(TurboUncore, TurboOffAtStartOnDuringRunOffAgainOnEveryThread) {
    setTurboAtStart(0, false);
    setTurboAtStart(1, false);
    fe.cli.coreTurboOption = true;
    fe.cli.coreTurboVal = 1;
    TurboRun r = run();
    std::vector<unsigned> all = threadsOf(0), second = threadsOf(1);
    all.insert(all.end(), second.begin(), second.end());
    auto set = writes(r.during, kMiscEnable);
    EXPECT_EQ(cpusOf(set), all);
    for (const auto& w : set) EXPECT_EQ(w.value & kTurboOff, 0u) << msrText(w);
    auto restored = writes(r.after, kMiscEnable);
    EXPECT_EQ(cpusOf(restored), all);
    for (const auto& w : restored) EXPECT_EQ(w.value & kTurboOff, kTurboOff) << msrText(w);
    EXPECT_FALSE(turboOn(0));
    EXPECT_FALSE(turboOn(1));
}

TEST_F(TurboUncore, OnlyTheMaskedPackageIsSetAndWrittenBack) {
    fe.cli.coreTurboOption = true;
    fe.cli.coreTurboVal = 0;
    fe.cli.cpuMask = 0x1;
    TurboRun r = run();
    auto set = writes(r.during, kMiscEnable);
    EXPECT_EQ(cpusOf(set), threadsOf(0));
    for (const auto& w : set) EXPECT_EQ(w.value & kTurboOff, kTurboOff) << msrText(w);
    // Package 1 was not changed, so nothing is written to it at the end.
    auto restored = writes(r.after, kMiscEnable);
    EXPECT_EQ(cpusOf(restored), threadsOf(0));
    for (const auto& w : restored) EXPECT_EQ(w.value & kTurboOff, 0u) << msrText(w);
    EXPECT_TRUE(turboOn(0));
    EXPECT_TRUE(turboOn(1));
}

TEST_F(TurboUncore, UncoreRatioSetOnTheMaskedPackageAndWrittenBack) {
    unsigned before = uncoreMax(1);
    uint64_t minField = fe.server().peekMsr(os(1, 0), kUncoreRatioLimit) & 0x7F00;
    fe.cli.uncoreRatioOption = true;
    fe.cli.uncoreRatioVal = 18;
    fe.cli.cpuMask = 0x2;
    fe.cli.debugMode = true;
    TurboRun r = run();
    auto set = writes(r.during, kUncoreRatioLimit);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].cpu, os(1, 0));
    EXPECT_EQ(set[0].value & 0x7F, 18u);
    EXPECT_EQ(set[0].value & 0x7F00, minField);
    auto restored = writes(r.after, kUncoreRatioLimit);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].cpu, os(1, 0));
    EXPECT_EQ(uncoreMax(1), before);
    const std::string expected =
        "1: setting uncore to 18\n1: restore uncore ratio to " + std::to_string(before) + "\n";
    EXPECT_TRUE(Contains(r.out, expected));
    EXPECT_FALSE(Contains(r.out, "0: restore"));
}

TEST_F(TurboUncore, NorestoreKeepsTheRunsSettings) {
    fe.cli.coreTurboOption = true;
    fe.cli.coreTurboVal = 0;
    fe.cli.uncoreRatioOption = true;
    fe.cli.uncoreRatioVal = 14;
    fe.cli.norestore = true;
    fe.cli.debugMode = true;
    TurboRun r = run();
    EXPECT_EQ(writes(r.during, kMiscEnable).size(), threadsOf(0).size() + threadsOf(1).size());
    EXPECT_EQ(writes(r.during, kUncoreRatioLimit).size(), 2u);
    EXPECT_TRUE(writes(r.after, kMiscEnable).empty());
    EXPECT_TRUE(writes(r.after, kUncoreRatioLimit).empty());
    EXPECT_FALSE(Contains(r.out, "restore"));
    EXPECT_FALSE(turboOn(0));
    EXPECT_EQ(uncoreMax(1), 14u);
}

TEST_F(TurboUncore, WithoutSettingsNothingIsWrittenBack) {
    TurboRun r = run();
    EXPECT_TRUE(r.during.empty());
    EXPECT_TRUE(writes(r.after, kMiscEnable).empty());
    EXPECT_TRUE(writes(r.after, kUncoreRatioLimit).empty());
}

// Every thread's turbo register and the package's uncore limits, as the server holds them.
std::vector<uint64_t> registerSettingsOf(SimServer& server, const std::vector<unsigned>& threads,
                                         unsigned pkgOs) {
    std::vector<uint64_t> values;
    for (unsigned os : threads) values.push_back(server.peekMsr(os, kMiscEnable));
    values.push_back(server.peekMsr(pkgOs, kUncoreRatioLimit));
    return values;
}

// A package whose settings cannot be saved is never set, so nothing needs writing back: every
// register ends as it began, and a line says so without -debug.
TEST_F(TurboUncore, FailedSaveLeavesThePackageUntouched) {
    setTurboAtStart(1, false);
    const std::vector<uint64_t> before0 = registerSettingsOf(fe.server(), threadsOf(0), os(0, 0));
    fe.cli.coreTurboOption = true;
    fe.cli.coreTurboVal = 1;
    fe.cli.uncoreRatioOption = true;
    fe.cli.uncoreRatioVal = 16;
    // The saves of package 0 fail; the registers are readable again once the run has begun.
    fe.server().faults().failMsrRead(kMiscEnable, static_cast<int>(os(0, 0)));
    fe.server().faults().failMsrRead(kUncoreRatioLimit, static_cast<int>(os(0, 0)));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    fe.server().faults().clear();
    testing::internal::CaptureStderr();
    fe.server().log().clear();
    fe.cli.setCoreTurbo(true, fe.cli.cpuMask);
    fe.cli.setUncoreRatio(16, fe.cli.cpuMask);
    auto during = msrAccesses(fe.server(), {kMiscEnable, kUncoreRatioLimit});
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = capturedStdout();
    for (const auto& w : writes(during, kMiscEnable)) EXPECT_NE(w.cpu, os(0, 0)) << msrText(w);
    EXPECT_EQ(cpusOf(writes(during, kMiscEnable)), threadsOf(1));
    EXPECT_EQ(cpusOf(writes(during, kUncoreRatioLimit)), std::vector<unsigned>{os(1, 0)});
    EXPECT_EQ(registerSettingsOf(fe.server(), threadsOf(0), os(0, 0)), before0);
    EXPECT_FALSE(turboOn(1)) << "package 1 was saved, set and written back";
    EXPECT_EQ(err,
              "CPU_0: core turbo not set: its setting could not be saved\n"
              "CPU_0: uncore maximum ratio not set: its setting could not be saved\n");
    EXPECT_FALSE(Contains(out, "CPU_0"));
}

// A setting the register refuses is named once, with the threads it failed on, and only what
// was written is written back.
TEST_F(TurboUncore, RefusedSettingIsNamedAndOnlyWhatWasWrittenIsRestored) {
    const std::vector<unsigned> threads = threadsOf(0);
    ASSERT_GE(threads.size(), 4u);
    const std::vector<uint64_t> before = registerSettingsOf(fe.server(), threads, os(0, 0));
    fe.cli.cpuMask = 0x1;
    fe.cli.debugMode = true;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    fe.server().faults().failMsrWrite(kMiscEnable, static_cast<int>(threads[1]));
    fe.server().faults().failMsrWrite(kMiscEnable, static_cast<int>(threads[3]));
    fe.server().faults().failMsrWrite(kUncoreRatioLimit, static_cast<int>(os(0, 0)));
    testing::internal::CaptureStderr();
    fe.cli.setCoreTurbo(false, fe.cli.cpuMask);
    fe.cli.setUncoreRatio(16, fe.cli.cpuMask);
    fe.server().faults().clear();
    fe.server().log().clear();
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = capturedStdout();
    auto after = msrAccesses(fe.server(), {kMiscEnable, kUncoreRatioLimit});
    std::vector<unsigned> written = threads;
    written.erase(written.begin() + 3);
    written.erase(written.begin() + 1);
    EXPECT_EQ(cpusOf(writes(after, kMiscEnable)), written);
    EXPECT_TRUE(writes(after, kUncoreRatioLimit).empty());
    EXPECT_EQ(registerSettingsOf(fe.server(), threads, os(0, 0)), before);
    EXPECT_TRUE(Contains(err, "CPU_0: core turbo not set on processors " + std::to_string(threads[1]) + ", " +
                                  std::to_string(threads[3]) + ": the register could not be changed\n"))
        << err;
    EXPECT_TRUE(
        Contains(err, "wrmsr: write error (MSR 0x1a0, processor " + std::to_string(threads[1]) + ")"));
    EXPECT_TRUE(Contains(err, "CPU_0: uncore maximum ratio not set: the register could not be changed\n"));
    EXPECT_FALSE(Contains(out, "setting uncore to")) << "nothing was set";
    EXPECT_FALSE(Contains(out, "restore uncore ratio")) << "nothing to undo";
}

// The lines of standard error that name a setting not put back.
std::vector<std::string> notRestoredLines(const std::string& err) { return linesWith(err, " not restored"); }

struct WriteBackCase {
    const char* name;
    const char* faults;  // from the end of the run's settings on
    bool norestore;
    std::vector<std::string> lines;
    friend void PrintTo(const WriteBackCase& c, std::ostream* out) { *out << c.name; }
};

class TurboUncoreWriteBack : public TurboUncore, public testing::WithParamInterface<WriteBackCase> {};

// A write-back the register refuses is named once with the value the setting was left with
// (read back, or unknown), and the run is marked as failed; the package the run did not set
// is not named.
TEST_P(TurboUncoreWriteBack, RefusedWriteBackIsNamedWithTheValueLeft) {
    const WriteBackCase& c = GetParam();
    fe.cli.cpuMask = 0x2;
    fe.cli.norestore = c.norestore;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    fe.cli.setCoreTurbo(false, fe.cli.cpuMask);
    fe.cli.setUncoreRatio(16, fe.cli.cpuMask);
    std::string error;
    ASSERT_TRUE(fe.server().faults().parse(c.faults, &error)) << error;
    testing::internal::CaptureStderr();
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    capturedStdout();
    EXPECT_EQ(notRestoredLines(err), c.lines) << err;
    EXPECT_EQ(fe.cli.settingLeftChanged(), !c.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurboUncoreWriteBack,
    testing::Values(
        WriteBackCase{"Refused",
                      "msr-write:0x1a0,msr-write:0x620",
                      false,
                      {"CPU_1: core turbo not restored: the register could not be changed; value left: off\n",
                       "CPU_1: uncore maximum ratio not restored: the register could not be changed; value "
                       "left: 16\n"}},
        WriteBackCase{
            "RefusedAndUnreadable",
            "msr-write:0x1a0,msr-write:0x620,msr-read:0x1a0,msr-read:0x620",
            false,
            {"CPU_1: core turbo not restored: the register could not be changed; value left: unknown\n",
             "CPU_1: uncore maximum ratio not restored: the register could not be changed; value left: "
             "unknown\n"}},
        WriteBackCase{"NorestoreAsksForNothing", "msr-write:0x1a0,msr-write:0x620", true, {}},
        WriteBackCase{"Accepted", "", false, {}}),
    [](const testing::TestParamInfo<WriteBackCase>& info) { return std::string(info.param.name); });

// The access line of a failed write of a register on a processor.
std::string writeError(unsigned msr, unsigned os) {
    std::ostringstream text;
    text << std::hex << "wrmsr: write error (MSR 0x" << msr << ", processor " << std::dec << os << "): ";
    return text.str();
}

// Threads share the turbo register: where a write-back failed and another thread's put the
// register back, turbo reads as found and is not named; a thread that cannot be read back is.
// Each failed write is named once by the hardware access (thread 3's write-back, which must
// read the register first, fails at its read).
TEST_F(TurboUncore, RefusedWriteBackOnSomeThreadsIsNamedOnlyWhereNotAsFound) {
    const std::vector<unsigned> threads = threadsOf(1);
    ASSERT_GE(threads.size(), 4u);
    fe.cli.cpuMask = 0x2;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    fe.cli.setCoreTurbo(false, fe.cli.cpuMask);
    for (unsigned t : {1, 2, 3}) fe.server().faults().failMsrWrite(kMiscEnable, int(threads[t]));
    fe.server().faults().failMsrRead(kMiscEnable, int(threads[3]));
    testing::internal::CaptureStderr();
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    capturedStdout();
    EXPECT_EQ(notRestoredLines(err),
              (std::vector<std::string>{"CPU_1: core turbo not restored on processor " +
                                        std::to_string(threads[3]) +
                                        ": the register could not be changed; value left: unknown\n"}))
        << err;
    for (unsigned t : {1, 2}) EXPECT_EQ(occurrences(err, writeError(kMiscEnable, threads[t])), 1u) << err;
    EXPECT_TRUE(turboOn(1)) << "the other threads' write-backs reach the shared register";
    EXPECT_TRUE(fe.cli.settingLeftChanged());
}

// Write-backs that fail but leave the settings as found: turbo put back by the other threads'
// write-backs, an uncore ratio the run set to the one it found. No line, the run not failed,
// each failed write named once by the hardware access.
TEST_F(TurboUncore, RefusedWriteBackThatLeavesTheSettingAsFoundIsNotNamed) {
    const std::vector<unsigned> threads = threadsOf(1);
    fe.cli.cpuMask = 0x2;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    const unsigned found = uncoreMax(1);
    fe.cli.setCoreTurbo(false, fe.cli.cpuMask);
    fe.cli.setUncoreRatio(int(found), fe.cli.cpuMask);
    fe.server().faults().failMsrWrite(kMiscEnable, int(threads[0]));
    fe.server().faults().failMsrWrite(kUncoreRatioLimit);
    testing::internal::CaptureStderr();
    fe.cli.quit();
    const std::string err = testing::internal::GetCapturedStderr();
    capturedStdout();
    EXPECT_EQ(notRestoredLines(err), std::vector<std::string>{}) << err;
    EXPECT_EQ(occurrences(err, writeError(kMiscEnable, threads[0])), 1u) << err;
    EXPECT_EQ(occurrences(err, writeError(kUncoreRatioLimit, os(1, 0))), 1u) << err;
    EXPECT_EQ(occurrences(err, "wrmsr: write error"), 2u) << err;
    EXPECT_TRUE(turboOn(1));
    EXPECT_EQ(uncoreMax(1), found);
    EXPECT_FALSE(fe.cli.settingLeftChanged());
}

TEST_F(TurboUncore, FindTurboRangeTakesTheFirstGroupWithEnoughCores) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fe.cli.init());
    capturedStdout();
    // Groups (active cores, ratio): (2, 30), (4, 28), (4, 27) - the later 4 replaces the
    // earlier - and five groups of 255 cores at ratio 255.
    fe.server().pokeMsr(os(0, 0), 0x1AE, 0xFFFFFFFFFF040402ull);
    fe.server().pokeMsr(os(0, 0), 0x1AD, 0xFFFFFFFFFF1B1C1Eull);
    EXPECT_DOUBLE_EQ(fe.cli.findTurboRange(0, 1), 3.0);
    EXPECT_DOUBLE_EQ(fe.cli.findTurboRange(0, 2), 3.0);
    EXPECT_DOUBLE_EQ(fe.cli.findTurboRange(0, 3), 2.7);
    EXPECT_DOUBLE_EQ(fe.cli.findTurboRange(0, 200), 25.5);
    EXPECT_DOUBLE_EQ(fe.cli.findTurboRange(0, 256), 0.0);
    EXPECT_DOUBLE_EQ(fe.cli.findTurboRange(9, 1), 0.0);  // no such package
    fe.cli.quit();
}

}  // namespace
