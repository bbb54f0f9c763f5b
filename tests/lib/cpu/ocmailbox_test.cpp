/*
 * Checks OCMailbox against a simulated machine whose server logs every register access. OCMailbox
 * sends numbered commands through one register and polls for the reply. The fixture builds the
 * object and then clears the log, so only a test's own commands are counted. mailboxAccesses keeps
 * the log entries at address 0x150 and empties the log, so successive calls see disjoint slices.
 * The tests decode the 64-bit words written (bit 63 run, 55:48 parameter, 47:40 group or domain,
 * 39:32 command byte, data in the low word) and compare results with SimOcMailbox for the same
 * profile, through busy, failed and concurrent cases.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "ocmailbox.h"
#include "sim/sim_ocmailbox.h"
#include "sim_cpu_fixture.h"

namespace {

// One logged access at the filtered address: its direction, the OS processor it ran on, and the
// 64-bit value written or read.
struct MailboxAccess {
    bool write;
    unsigned cpu;
    uint64_t value;
};

// A server of one package of 26 cores with two thread slots, laid out without probing.
class OCMailboxTest : public testing::Test {
protected:
    // The 26 cores are what make the per-core turbo tables span seven groups in the first test.
    OCMailboxTest() : m(simProfileShaped(1, 26, 2), false) {}
    void SetUp() override { cpu = m.cpu(); }

    // Collects and then clears, so each call returns only what happened since the previous call or
    // the last clear; tests also call it just to discard earlier traffic.
    std::vector<MailboxAccess> mailboxAccesses() {
        std::vector<MailboxAccess> out;
        for (const auto& e : m.server.log().entries())
            if (e.address == 0x150) out.push_back({e.write, e.cpu, e.value});
        m.server.log().clear();
        return out;
    }
    // Constructing OCMailbox issues the turbo-table commands (42 writes, see the first test);
    // clearing the log afterwards keeps them out of a test's counts.
    std::unique_ptr<OCMailbox> mailbox() {
        auto box = std::make_unique<OCMailbox>(cpu.get(), &m.msr, &m.topology);
        m.server.log().clear();
        return box;
    }

    SimCpuMachine m;
    std::unique_ptr<CPU> cpu;
};

TEST_F(OCMailboxTest, TurboTablesOf26CoresIn7Groups) {
    // Cleared here rather than through mailbox(), because this test counts the constructor's own
    // traffic.
    m.server.log().clear();
    OCMailbox box(cpu.get(), &m.msr, &m.topology);
    unsigned writes = 0;
    for (const auto& a : mailboxAccesses())
        if (a.write) {
            ++writes;
            EXPECT_EQ(a.value >> 32 & 0xFF, 0x02u);
            EXPECT_LT(a.value >> 40 & 0xFF, 7u);  // groups 0 to 6
        }
    // 26 cores in groups of four give seven groups, 0 to 6, the last holding cores 24 and 25; six
    // writes per group match the three sets by two levels read back below.
    EXPECT_EQ(writes, 6u * 7u);
    ASSERT_EQ(box.coreData.size(), 26u);
    bool levelsDiffer = false;
    for (unsigned core = 0; core < 26; ++core)
        for (unsigned set = 0; set < 3; ++set) {
            EXPECT_EQ(box.getTurboRatio(core, set, 0), SimOcMailbox::perCoreRatio(m.profile, core, set, 0));
            EXPECT_EQ(box.getTurboRatio(core, set, 1), SimOcMailbox::perCoreRatio(m.profile, core, set, 1));
            // Level 2 is never filled and reads as 0.
            EXPECT_EQ(box.getTurboRatio(core, set, 2), 0u);
            levelsDiffer |= box.getTurboRatio(core, set, 0) != box.getTurboRatio(core, set, 1);
        }
    // Fails if both levels were filled from the same reply.
    EXPECT_TRUE(levelsDiffer);
    EXPECT_NE(box.getTurboRatio(25, 0, 0), 0u);
    // Core 26 and set 3 lie past the tables and read as 0 rather than failing.
    EXPECT_EQ(box.getTurboRatio(26, 0, 0), 0u);
    EXPECT_EQ(box.getTurboRatio(0, 3, 0), 0u);
    // getTurboRatio answers from the tables filled at construction, so these 234 lookups send no
    // commands.
    EXPECT_EQ(mailboxAccesses().size(), 0u);  // cached: no mailbox access
}

TEST_F(OCMailboxTest, CommandEncodings) {
    auto box = mailbox();
    // The OS number of package 0, core 3, thread 0; per-core commands must run on that processor.
    const unsigned core3 = unsigned(m.topology.ordinalToOS(0, 3, 0));
    unsigned ratios[4];
    box->getPerCoreRatio(1, 2, 1, ratios);
    auto log = mailboxAccesses();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].cpu, 0u);
    EXPECT_EQ(log[0].value, 0x8005010200000000ull);  // run, parameter 2 = 5, group 1, command 0x02
    // Group 1 covers cores 4 to 7, so ratios[k] belongs to core 4 + k.
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(ratios[k], SimOcMailbox::perCoreRatio(m.profile, 4 + k, 2, 1));

    // Package form: runs on processor 0 and encodes command 0x11 with domain 0 and an empty low
    // word.
    EXPECT_EQ(box->setVoltageOverride(0xFFFF, 0, 0xFFFF, 0xFFFF, 0), 0u);
    log = mailboxAccesses();
    EXPECT_EQ(log[0].value, 0x8000001100000000ull);
    for (const auto& a : log) EXPECT_EQ(a.cpu, 0u);

    // Core form: the domain goes into bits 47:40 and the offset into bits 31:21, 0x7E0 << 21 =
    // 0xFC000000; the ratio and voltage passed as 0xFFFF add nothing to the low word.
    EXPECT_EQ(box->setVoltageOverride(3, 2, 0xFFFF, 0xFFFF, 0x7E0), 0u);
    log = mailboxAccesses();
    EXPECT_EQ(log[0].value, 0x80000211FC000000ull);     // offset 0x7E0 in bits 31:21, domain 2
    for (const auto& a : log) EXPECT_EQ(a.cpu, core3);  // written and read back on core 3
    EXPECT_EQ(SimOcMailbox::voltageOffset(m.server, 0, 3, 2), 0x7E0u);

    box->setVoltageOverride(0xFFFF, 0, 0x1F, 0x4CC, 0x7F0);
    log = mailboxAccesses();
    // Low word 0xFE04CC1F: ratio 0x1F in bits 7:0, voltage 0x4CC in bits 19:8 (0x4CC00), offset
    // 0x7F0 << 21 = 0xFE000000.
    EXPECT_EQ(log[0].value, 0x80000011FE04CC1Full);
    unsigned ratio = 0, offset = 0;
    double volts = 0;
    // Asked with core 5, yet it sends command 0x10 on processor 0; the voltage field comes back as
    // 0x4CC / 1024 = 1.19921875 volts, computed in float.
    EXPECT_EQ(box->getVoltageOverride(5, 0, ratio, volts, offset), 0u);
    EXPECT_EQ(ratio, 0x1Fu);
    EXPECT_EQ(volts, double(float(0x4CC) / 1024.0f));
    EXPECT_EQ(offset, 0x7F0u);
    log = mailboxAccesses();
    EXPECT_EQ(log[0].value, 0x8000001000000000ull);
    EXPECT_EQ(log[0].cpu, 0u);  // always the package form

    // A core's own offset, asked on that core as it was written there.
    EXPECT_EQ(box->getVoltageOffset(3, 2, offset), 0u);
    EXPECT_EQ(offset, 0x7E0u);
    log = mailboxAccesses();
    // Command 0x10 with domain 2 in bits 47:40.
    EXPECT_EQ(log[0].value, 0x8000021000000000ull);
    for (const auto& a : log) EXPECT_EQ(a.cpu, core3);
    // The package offset is the 0x7F0 from the package override above, separate from core 3's
    // 0x7E0.
    EXPECT_EQ(box->getVoltageOffset(OCMailbox::PACKAGE, 0, offset), 0u);
    EXPECT_EQ(offset, 0x7F0u);
    for (const auto& a : mailboxAccesses()) EXPECT_EQ(a.cpu, 0u);
}

TEST_F(OCMailboxTest, ReadOnlyCommands) {
    auto box = mailbox();
    unsigned config = 9, caps = 0, ratio = 0;
    double volts = 0;
    // config starts at 9, so the result of 1 proves it was written.
    EXPECT_EQ(box->getOverclockConfig(config), 0u);
    EXPECT_EQ(config, 1u);
    EXPECT_EQ(box->getOverclockCap(0, caps), 0u);
    EXPECT_NE(caps, 0u);
    EXPECT_EQ(box->getFusedP0Ratio(0, ratio, volts), 0u);
    EXPECT_EQ(ratio, m.profile.turboSse.front());
    // 1126 / 1024 = 1.099609375 volts, computed in float.
    EXPECT_EQ(volts, double(float(1126) / 1024.0f));
    auto log = mailboxAccesses();
    // The first command logged is the configuration query, command byte 0x14; the two later
    // commands follow it in the log.
    EXPECT_EQ(log[0].value, 0x8000001400000000ull);
}

// Busy reads after a command against the five polls; a status that is not 0 zeroes outputs.
TEST_F(OCMailboxTest, BusyPollingAndStatus) {
    auto box = mailbox();
    struct Case {
        // Busy replies the simulator gives before a ready one.
        unsigned busyReads;
        // With the mailbox-busy fault set, every poll sees busy.
        bool stuck;
        unsigned forced;
        // Expected number of polling reads and returned status.
        unsigned reads, status;
    } cases[] = {
        {0, false, 0, 1, 0},
        {1, false, 0, 2, 0},
        {4, false, 0, 5, 0},
        {5, false, 0, 5, OCMailbox::STATUS_TIMEOUT},
        {0, true, 0, 5, OCMailbox::STATUS_TIMEOUT},
        {0, false, 0x01, 1, 0x01},
        {3, false, 0x03, 4, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.busyReads << " busy reads, stuck " << c.stuck << ", status " << c.forced);
        // Reads are one more than the busy replies, up to five; five busy replies or a stuck
        // mailbox use all five polls and give STATUS_TIMEOUT. A forced nonzero status returns
        // after the first ready read and zeroes all four ratios, which start at 9 to show it.
        SimOcMailbox::setBusyReads(m.server, 0, c.busyReads);
        SimOcMailbox::setForcedStatus(m.server, 0, c.forced);
        // Faults are reset each case so the stuck case cannot leak into later ones.
        m.server.faults().clear();
        if (c.stuck) m.server.faults().set("mailbox-busy");
        // Discards the previous case's traffic.
        mailboxAccesses();
        unsigned ratios[4] = {9, 9, 9, 9};
        EXPECT_EQ(box->getPerCoreRatio(0, 0, 0, ratios), c.status);
        unsigned reads = 0;
        for (const auto& a : mailboxAccesses()) reads += !a.write;
        EXPECT_EQ(reads, c.reads);
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_EQ(ratios[k], c.status ? 0u : SimOcMailbox::perCoreRatio(m.profile, k, 0, 0)) << k;
    }
}

// A read-back that fails leaves the words as written: busy, with the command as status.
TEST_F(OCMailboxTest, FailedReadBack) {
    auto box = mailbox();
    // Every read of the register fails, so each poll sees the words as written, run bit still set.
    m.server.faults().failMsrRead(0x150);
    unsigned ratios[4] = {9, 9, 9, 9};
    // 0x02 is the per-core ratio command's own byte, returned as the status.
    EXPECT_EQ(box->getPerCoreRatio(0, 1, 0, ratios), 0x02u);
    for (unsigned r : ratios) EXPECT_EQ(r, 0u);
    unsigned reads = 0;
    for (const auto& a : mailboxAccesses()) reads += !a.write;
    // The failed read-backs still use up every poll.
    EXPECT_EQ(reads, OCMailbox::POLL_READS);
    unsigned config = 9;
    // The configuration command's byte 0x14 comes back the same way, and config is zeroed.
    EXPECT_EQ(box->getOverclockConfig(config), 0x14u);
    EXPECT_EQ(config, 0u);
    uint32_t words[2] = {0, 0x80000001u};
    // With reads failing, the status is the low byte of the high word passed in, 0x01.
    EXPECT_EQ(box->readOverclockMailboxCore(3, words), 0x01u);
}

// A command whose write fails never ran: it fails without a poll, and the reply an earlier
// command left in the register (a success) is never taken for its own.
TEST_F(OCMailboxTest, FailedCommandWriteFailsWithoutTakingTheLastReply) {
    auto box = mailbox();
    // A successful core write of 0x40 and a configuration read leave a success reply in the
    // register before writes start failing.
    ASSERT_EQ(box->setVoltageOverride(3, 2, 0xFFFF, 0xFFFF, 0x40), 0u);
    unsigned found = 0;
    ASSERT_EQ(box->getOverclockConfig(found), 0u);
    ASSERT_EQ(found, 1u);
    m.server.faults().failMsrWrite(0x150);
    const struct {
        const char* name;
        std::function<unsigned(unsigned& output)> command;
    } commands[] = {
        {"configuration", [&](unsigned& out) { return box->getOverclockConfig(out); }},
        {"offset", [&](unsigned& out) { return box->getVoltageOffset(OCMailbox::PACKAGE, 0, out); }},
        {"core offset", [&](unsigned& out) { return box->getVoltageOffset(3, 2, out); }},
        {"capabilities", [&](unsigned& out) { return box->getOverclockCap(0, out); }},
        {"set package offset",
         [&](unsigned& out) {
             // Setters have no output; zeroing it lets the shared output check apply to them too.
             out = 0;
             return box->setVoltageOverride(OCMailbox::PACKAGE, 0, 0xFFFF, 0xFFFF, 0);
         }},
        {"set core offset",
         [&](unsigned& out) {
             out = 0;
             return box->setVoltageOverride(3, 2, 0xFFFF, 0xFFFF, 0);
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        mailboxAccesses();
        unsigned output = 9;
        // STATUS_NOT_SENT with no reads and a zeroed output: a failed write stops before any poll.
        EXPECT_EQ(c.command(output), OCMailbox::STATUS_NOT_SENT);
        EXPECT_EQ(output, 0u);
        unsigned reads = 0;
        for (const auto& a : mailboxAccesses()) reads += !a.write;
        EXPECT_EQ(reads, 0u);
    }
    // Core 3's domain 2 offset is still the 0x40 written before writes failed.
    EXPECT_EQ(SimOcMailbox::voltageOffset(m.server, 0, 3, 2), 0x40u) << "never ran";
}

// Two threads sharing the package's mailbox each get their own command's reply.
TEST_F(OCMailboxTest, CommandsOfTwoThreadsDoNotMix) {
    auto box = mailbox();
    // Each thread repeats its query 300 times, counting any nonzero status or a ratio other than
    // its own domain's.
    auto ask = [&](unsigned domain, unsigned expected, int* mismatches) {
        for (int i = 0; i < 300; ++i) {
            unsigned ratio = 0;
            double volts = 0;
            if (box->getFusedP0Ratio(domain, ratio, volts) != 0 || ratio != expected) ++*mismatches;
        }
    };
    int coreMismatches = 0, clmMismatches = 0;
    // Domain 0 answers the first SSE turbo ratio and domain 2 the uncore maximum, so a reply taken
    // by the wrong thread shows up as a mismatch.
    std::thread a(ask, 0, m.profile.turboSse.front(), &coreMismatches);
    std::thread b(ask, 2, m.profile.uncoreMaxRatio, &clmMismatches);
    a.join();
    b.join();
    EXPECT_EQ(coreMismatches, 0);
    EXPECT_EQ(clmMismatches, 0);
}

}  // namespace
