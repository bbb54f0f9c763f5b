// The voltage offset ramp on simulated servers (two packages of six cores, every core busy)
// with a scaled clock: where it stops, the lines it writes, the offsets it leaves in the
// simulated mailbox, and that no offset survives a stop, even one racing a ramp step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ramp_server.h"
#include "text_count.h"
#include "msr_numbers.h"

namespace {

// Enough for a refusing core 3 that is not the package's last.
constexpr unsigned kCores = 6;

TEST(VoltageRamp, StopsAtTargetMaximumOffsetOrFirstRefusedWrite) {
    const unsigned cores = kCores;
    std::vector<unsigned> core3Fails = uniform(cores, 8, 8);
    for (unsigned c = 0; c < 3; ++c) core3Fails[c] = 10;
    struct Case {
        const char* name;
        bool sample, perCoreVoltage, ndlOrQrv;
        uint32_t filterMask;
        double tdp;
        const char* fault;
        std::vector<std::string> lines;
        std::vector<unsigned> offsets;  // package 0: each core's KQ offset, then CLM
        bool overclocked;
    } cases[] = {
        // clang-format off
        {"production part", false, true, false, 0x1F, kFarAboveTdp, "", {}, uniform(cores, 0, 0), false},
        {"already above the target", true, true, false, 0x1F, kFarBelowTdp, "",
         {kPerCore, kBefore, kAfter, "CPU_0: [OVERCLOCK] OC=0mV"}, uniform(cores, 0, 0), true},
        // clang-format on
        // The monitor samples no power here; the ramp reads it anyway.
        // clang-format off
        {"above the target, power filtered away", true, true, false, 0x1, kFarBelowTdp, "",
         {kPerCore, kBefore, kAfter, "CPU_0: [OVERCLOCK] OC=0mV"}, uniform(cores, 0, 0), true},
        {"never reaching the target", true, true, false, 0x1F, kFarAboveTdp, "",
         {kPerCore, kBefore, kAfter, "CPU_0: [OVERCLOCK] OC=198mV"}, uniform(cores, 198, 198), true},
        {"package form", true, false, false, 0x1F, kFarAboveTdp, "",
         {kBefore, kAfter, "CPU_0: [OVERCLOCK] OC=198mV"}, uniform(cores, 198, 198), true},
        {"per core forced by the generation", true, false, true, 0x1F, kFarBelowTdp, "",
         {kPerCore, kBefore, kAfter, "CPU_0: [OVERCLOCK] OC=0mV"}, uniform(cores, 0, 0), true},
        {"core 3 refuses offset 10", true, true, false, 0x1F, kFarAboveTdp, "oc-voltage:0@0.3=10",
         {kPerCore, kBefore, "CPU_0: [OVERCLOCK] Error writing KQ domain voltage (error: 0x1a).", kAfter,
          "CPU_0: [OVERCLOCK] OC=8mV"},
         core3Fails, true},
        {"CLM refused", true, false, false, 0x1F, kFarAboveTdp, "oc-voltage:2@0.0=2",
         {kBefore, "CPU_0: [OVERCLOCK] Error writing CLM domain voltage (error: 0x1a).", kAfter,
          "CPU_0: [OVERCLOCK] OC=0mV"},
         uniform(cores, 2, 0), true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RampServer r(rampProfile(c.sample, c.perCoreVoltage, kCores));
        ASSERT_TRUE(r.ok);
        r.fe.cli.filterMask = c.filterMask;
        r.fe.cli.ndlOrQrv = c.ndlOrQrv;
        std::string error;
        ASSERT_TRUE(r.fe.server().faults().parse(c.fault, &error)) << error;
        for (unsigned pkg = 0; pkg < 2; ++pkg) r.setTdp(pkg, c.tdp);
        r.fe.server().log().clear();

        EXPECT_EQ(r.overClock(0x1), c.lines);
        EXPECT_EQ(r.offsets(0), c.offsets);
        EXPECT_EQ(r.offsets(1), uniform(cores, 0, 0));  // not in the mask
        EXPECT_EQ(r.fe.cli.overclocked.load(), c.overclocked);
        if (!c.sample) {
            EXPECT_EQ(r.mailboxWrites(), 0u);
        }

        // The stop's reset: every offset back to 0, once; a production part is left alone
        // even when another package was ramped.
        if (!c.sample) r.fe.cli.overclocked = true;
        std::vector<std::string> restored;
        if (c.sample) restored.push_back(kRestoring);
        EXPECT_EQ(r.underClock(0x1), restored);
        EXPECT_EQ(r.offsets(0), uniform(cores, 0, 0));
        EXPECT_FALSE(r.fe.cli.overclocked.load());
        EXPECT_EQ(r.underClock(0x1), std::vector<std::string>{});
        if (!c.sample) {
            EXPECT_EQ(r.mailboxWrites(), 0u);
        }
    }
}

// A mailbox write that fails ends the ramp like a refused one: the poll after it would read
// the previous command's reply, a success, and the ramp would run on to 198 mV.
TEST(VoltageRamp, MailboxWriteThatFailsEndsTheRamp) {
    RampServer r(rampProfile(true, true, kCores));
    ASSERT_TRUE(r.ok);
    r.setTdp(0, kFarAboveTdp);
    // The configuration query and three whole steps pass; the fourth fails at core 3.
    const unsigned writesPerStep = kCores + 1;
    std::string error;
    ASSERT_TRUE(
        r.fe.server().faults().parse("msr-write:0x150/" + std::to_string(1 + 3 * writesPerStep + 3), &error))
        << error;
    EXPECT_EQ(r.overClock(0x1),
              (std::vector<std::string>{kPerCore, kBefore,
                                        "CPU_0: [OVERCLOCK] Error writing KQ domain voltage (error: 0x101).",
                                        kAfter, "CPU_0: [OVERCLOCK] OC=6mV"}));
    std::vector<unsigned> left = uniform(kCores, 6, 6);
    for (unsigned c = 0; c < 3; ++c) left[c] = 8;
    EXPECT_EQ(r.offsets(0), left);
    r.fe.server().faults().clear();
}

// The reset goes on after a core that refuses it; the status that counts is the last core's,
// and each domain reports its own failure. It writes in the form the ramp wrote, even when
// the configuration cannot be asked. Once both domains are written, every offset the ramp
// set that is not back at 0 is named once, on standard error, with the offset the mailbox
// holds ("unknown" when it cannot be asked), and fails the run; a refused reset of an offset
// still at 0 is no line. A mailbox write that fails fails its command: a reply left by an
// earlier command is not taken for its own.
TEST(VoltageRamp, UnderClockGoesOnAfterARefusedCore) {
    const unsigned last = kCores - 1;
    const std::string kqError = "CPU_0: [OVERCLOCK] Error writing KQ domain voltage (error: 0x1a).";
    const std::string clmError = "CPU_0: [OVERCLOCK] Error writing CLM domain voltage (error: 0x1a).";
    const std::string kqNotSent = "CPU_0: [OVERCLOCK] Error writing KQ domain voltage (error: 0x101).";
    const std::string clmNotSent = "CPU_0: [OVERCLOCK] Error writing CLM domain voltage (error: 0x101).";
    // A read-back that fails leaves the command's own words: busy, with its number as status.
    const std::string kqNoReply = "CPU_0: [OVERCLOCK] Error writing KQ domain voltage (error: 0x11).";
    const std::string clmNoReply = "CPU_0: [OVERCLOCK] Error writing CLM domain voltage (error: 0x11).";
    const std::string why = ": the mailbox did not take it; value left: ";
    const std::string notTaken = " not restored" + why + "198mV\n";
    const std::string coreNotTaken = "CPU_0: KQ domain voltage offset not restored on ";
    const std::string clmNotTaken = "CPU_0: CLM domain voltage offset" + notTaken;
    auto leftOn = [](std::vector<unsigned> cores, unsigned clm) {
        std::vector<unsigned> left = uniform(kCores, 0, clm);
        for (unsigned core : cores) left[core] = 198;
        return left;
    };
    const struct {
        std::string rampFaults;  // while the ramp runs
        std::string faults;      // from the reset on
        bool perCore;
        std::vector<std::string> lines;
        std::vector<std::string> notRestored;
        std::vector<unsigned> left;
    } cases[] = {
        {"",
         "oc-voltage:0@0.3=0",
         true,
         {kRestoring},
         {coreNotTaken + "core 3" + why + "198mV\n"},
         leftOn({3}, 0)},
        {"",
         "oc-voltage:0@0." + std::to_string(last) + "=0",
         true,
         {kRestoring, kqError},
         {coreNotTaken + "core " + std::to_string(last) + why + "198mV\n"},
         leftOn({last}, 0)},
        {"",
         "oc-voltage:0@0.1=0 oc-voltage:0@0.3=0 oc-voltage:2@0.0=0",
         true,
         {kRestoring, clmError},
         {coreNotTaken + "cores 1, 3" + why + "198mV\n", clmNotTaken},
         leftOn({1, 3}, 198)},
        {"",
         "oc-voltage:0@0.0=0",
         false,
         {kRestoring, kqError},
         {"CPU_0: KQ domain voltage offset" + notTaken},
         uniform(kCores, 198, 0)},
        // No write reaches the mailbox: the register still holds the reply of the ramp's last
        // command, a success.
        {"",
         "msr-write:0x150",
         true,
         {kRestoring, kqNotSent, clmNotSent},
         {"CPU_0: KQ domain voltage offset not restored" + why + "unknown\n",
          "CPU_0: CLM domain voltage offset not restored" + why + "unknown\n"},
         uniform(kCores, 198, 198)},
        // Only the package's first thread is refused: the configuration cannot be asked, yet
        // the other cores' own offsets go back to 0 as the ramp wrote them.
        {"",
         "msr-write:0x150@0",
         true,
         {kRestoring, clmNotSent},
         {coreNotTaken + "core 0" + why + "unknown\n",
          "CPU_0: CLM domain voltage offset not restored" + why + "unknown\n"},
         leftOn({0}, 198)},
        // Every write reaches the mailbox and none is answered: the configuration reads as the
        // package form, yet every core goes back to 0, though none can be confirmed.
        {"",
         "msr-read:0x150",
         true,
         {kRestoring, kqNoReply, clmNoReply},
         {"CPU_0: KQ domain voltage offset not restored" + why + "unknown\n",
          "CPU_0: CLM domain voltage offset not restored" + why + "unknown\n"},
         uniform(kCores, 0, 0)},
        // The ramp's first CLM write was refused, and so is its reset: the offset is still 0.
        {"oc-voltage:2@0.0=2",
         "oc-voltage:2@0.0=0",
         false,
         {kRestoring, clmError},
         {},
         uniform(kCores, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rampFaults + " then " + c.faults);
        RampServer r(rampProfile(true, c.perCore, kCores));
        ASSERT_TRUE(r.ok);
        r.setTdp(0, kFarAboveTdp);
        std::string error;
        SimFaults& faults = r.fe.server().faults();
        ASSERT_TRUE(faults.parse(c.rampFaults, &error)) << error;
        r.overClock(0x1);
        faults.clear();
        ASSERT_TRUE(faults.parse(c.faults, &error)) << error;
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.underClock(0x1), c.lines);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(linesWith(err, " not restored"), c.notRestored) << err;
        EXPECT_EQ(r.offsets(0), c.left);
        EXPECT_FALSE(r.fe.cli.overclocked.load());  // cleared also when a write failed
        EXPECT_EQ(r.fe.cli.settingLeftChanged(), !c.notRestored.empty());
        faults.clear();
    }
}

// A ramp that wrote nothing (the package above its target at once) leaves the reset's form to
// the configuration: per core here, so the cores' own offsets an earlier, killed run left go
// back to 0 too.
TEST(VoltageRamp, UnderClockAfterARampThatWroteNothingTakesTheConfiguredForm) {
    RampServer r(rampProfile(true, true, kCores));
    ASSERT_TRUE(r.ok);
    r.setTdp(0, kFarBelowTdp);
    OCMailbox& box = *r.fe.cli.cpuStats(0)->mailbox;
    for (unsigned c = 0; c < kCores; ++c) box.setVoltageOverride(c, kCoreDomain, 0xFFFF, 0xFFFF, 50);
    ASSERT_EQ(r.offsets(0), uniform(kCores, 50, 0));
    EXPECT_EQ(r.overClock(0x1),
              (std::vector<std::string>{kPerCore, kBefore, kAfter, "CPU_0: [OVERCLOCK] OC=0mV"}));
    EXPECT_EQ(r.underClock(0x1), std::vector<std::string>{kRestoring});
    EXPECT_EQ(r.offsets(0), uniform(kCores, 0, 0));
    EXPECT_FALSE(r.fe.cli.settingLeftChanged());
}

// A stop while the ramp steps: the ramp is held in its CLM write of offset 20 until the stop
// is requested, then the stop work resets the offsets, as the generator's kill does. The
// ramp writes nothing after it and reports nothing more.
TEST(VoltageRamp, StopDuringTheRampLeavesNoOffset) {
    RampServer r(rampProfile(true, true, kCores), 0.01);
    ASSERT_TRUE(r.ok);
    r.setTdp(0, kFarAboveTdp);
    SimServer& s = r.fe.server();
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    SimRegisterDef def = *s.msrDef(kMailbox);
    SimWriteHook run = def.onWrite;
    def.onWrite = [&, run](SimServer& server, const SimRegRef& ref, uint64_t written, uint64_t* value) {
        bool clm20 = (written >> 32 & 0xFF) == 0x11 && (written >> 40 & 0xFF) == kClmDomain &&
                     (written >> 21 & 0x7FF) == 20;
        if (clm20) {
            std::unique_lock<std::mutex> hold(lock);
            reached = true;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(10), [&] { return r.fe.cli.runStop.requested(); });
        }
        return run(server, ref, written, value);
    };
    s.defineMsr(kMailbox, def);

    testing::internal::CaptureStdout();
    std::thread ramp([&] { r.fe.cli.overClock(0x1); });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return reached; });
        r.fe.cli.runStop.request(RunStop::kNormalStatus);
        changed.notify_all();
    }
    r.fe.cli.underClock(0x1);
    ramp.join();
    std::vector<std::string> out = rampLines(capturedStdout());

    EXPECT_TRUE(reached);
    EXPECT_EQ(out, (std::vector<std::string>{kPerCore, kBefore, kRestoring}));
    EXPECT_EQ(r.offsets(0), uniform(s.profile().coresPerPackage, 0, 0));
    EXPECT_FALSE(r.fe.cli.overclocked.load());
}

// A stop and its reset that arrive while a ramp step is between its stop check and its
// writes (held there by the step's hook): the reset waits for the step's writes, so it comes
// last and no offset outlives it.
TEST(VoltageRamp, UnderClockWaitsForTheRampStepItInterrupts) {
    RampServer r(rampProfile(true, true, kCores));
    ASSERT_TRUE(r.ok);
    r.setTdp(0, kFarAboveTdp);
    std::thread reset;
    bool resetRanInsideTheStep = false;
    r.fe.cli.rampStepHook = [&] {
        if (reset.joinable()) return;
        r.fe.cli.runStop.request(RunStop::kNormalStatus);
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        reset = std::thread([&r, done = std::move(done)]() mutable {
            r.fe.cli.underClock(0x1);
            done.set_value();
        });
        // Holding the ramp lock, the step keeps the reset out for as long as it likes.
        resetRanInsideTheStep =
            finished.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    };
    testing::internal::CaptureStdout();
    r.fe.cli.overClock(0x1);
    if (reset.joinable()) reset.join();
    std::vector<std::string> out = rampLines(capturedStdout());
    EXPECT_FALSE(resetRanInsideTheStep);
    EXPECT_EQ(out, (std::vector<std::string>{kPerCore, kBefore, kRestoring}));
    EXPECT_EQ(r.offsets(0), uniform(r.fe.server().profile().coresPerPackage, 0, 0));
    EXPECT_FALSE(r.fe.cli.overclocked.load());
}

// A stop that arrives between a ramp step's power sample and its writes: the step sees it
// and writes nothing; the reset then leaves no offset.
TEST(VoltageRamp, StopBetweenAStepsSampleAndItsWritesWritesNothing) {
    RampServer r(rampProfile(true, true, kCores));
    ASSERT_TRUE(r.ok);
    r.setTdp(0, kFarAboveTdp);
    SimServer& s = r.fe.server();
    std::atomic<bool> fired{false};
    SimRegisterDef def = *s.msrDef(kPkgEnergy);
    SimReadHook read = def.onRead;
    def.onRead = [&, read](SimServer& server, const SimRegRef& ref, uint64_t* value) {
        if (SimOcMailbox::voltageOffset(server, 0, 0, kClmDomain) == 10 && !fired.exchange(true))
            r.fe.cli.runStop.request(RunStop::kNormalStatus);
        return read(server, ref, value);
    };
    s.defineMsr(kPkgEnergy, def);

    EXPECT_EQ(r.overClock(0x1), (std::vector<std::string>{kPerCore, kBefore}));
    ASSERT_TRUE(fired.load());
    const unsigned cores = s.profile().coresPerPackage;
    EXPECT_EQ(r.offsets(0), uniform(cores, 10, 10));
    EXPECT_EQ(r.underClock(0x1), std::vector<std::string>{kRestoring});
    EXPECT_EQ(r.offsets(0), uniform(cores, 0, 0));
    EXPECT_FALSE(r.fe.cli.overclocked.load());
}

}  // namespace
