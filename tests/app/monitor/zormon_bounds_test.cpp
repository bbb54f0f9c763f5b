// Monitor figures within their physical bounds at any interval: samples back to back while the
// simulated clock moves on between every two register reads (as the host's clock does while
// the monitor is held up between its reads), by steps that are not whole microseconds, and
// while the busy share's source changes at any read, in the middle of a pass too (as the
// load's refresh from the system does). No CFreq above the highest turbo frequency, no IPC
// above the model's, no utilisation above 100 %, C0, C1 and C6 adding up to no more than
// 100 %, no power or memory read bandwidth above the model's maximum, and every row as wide
// as its header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mon_capture.h"
#include "mon_server.h"
#include "monplan.h"
#include "sim/sim_cpu_regs.h"

namespace {

// The registers a processor sample reads: time-stamp counter, MPERF, APERF, fixed counters,
// energy, residencies, P-state and thermal status.
const unsigned kSampledRegisters[] = {0x10,  0xE7,  0xE8,  0x309, 0x30A, 0x30B, 0x611, 0x639,
                                      0x60D, 0x3F9, 0x660, 0x3FD, 0x198, 0x19C, 0x1B1};

// Every read of a sampled register first moves the scripted clock on by 2 to 40 us, in whole
// nanoseconds of a fixed pseudo-random sequence; a sample reads more than 50 of them, so two
// looks of a sampler are at least this far apart.
constexpr double kShortestIntervalSeconds = 50 * 2e-6;
// Every 37th of those reads the busy share's source gives package 0's processors the next of
// these shares, wherever the pass is.
const double kShares[] = {1.0, 0.3, 0.0, 0.6};
constexpr unsigned kReadsPerShare = 37;

struct ReadScript {
    uint32_t state = 12345;
    unsigned reads = 0;
    double share = kShares[0];
};

void moveOnEveryRead(MonServer& s, const std::shared_ptr<ReadScript>& script) {
    for (unsigned msr : kSampledRegisters) {
        const SimRegisterDef* found = s.sys.server.msrDef(msr);
        if (!found) continue;
        SimRegisterDef def = *found;
        SimReadHook read = def.onRead;
        std::shared_ptr<SimCpuLive> live = s.live;
        def.onRead = [script, read, live](SimServer& server, const SimRegRef& ref, uint64_t* value) {
            script->state = script->state * 1103515245u + 12345u;
            live->advanceClock((2000 + (script->state >> 8) % 38001) * 1e-9);
            if (++script->reads % kReadsPerShare == 0)
                script->share = kShares[script->reads / kReadsPerShare % (sizeof kShares / sizeof *kShares)];
            return read ? read(server, ref, value) : true;
        };
        s.sys.server.defineMsr(msr, def);
    }
}

// A cell that shows no figure ("-", or nothing before its comma).
bool blankCell(const std::string& cell) {
    size_t from = cell.find_first_not_of(' ');
    return from == std::string::npos || cell[from] == '-' || cell[from] == ',';
}

double number(const std::string& cell) {
    return blankCell(cell) ? 0 : std::strtod(cell.c_str() + cell.find_first_not_of(' '), nullptr);
}

struct Bounds {
    double maxTurboMhz;
    double maxIpc;
    double maxWatts;
    double maxChannelReadMBps;
    unsigned channels;  // that hold a DIMM, in a package
};

Bounds boundsOf(const MonServer& s, const SimProfile& p) {
    unsigned ratio = p.baseRatio;
    for (const auto* table : {&p.turboSse, &p.turboAvx2, &p.turboAvx512})
        for (unsigned r : *table) ratio = std::max(ratio, r);
    // Counters count whole units: a sample may show one unit more than was used over its
    // interval (0.61 W and 0.64 MB/s over the shortest one here).
    const double oneEnergyUnit = 1 / SimCpuRegs::energyUnit(p) / kShortestIntervalSeconds;
    const double oneLine = 64 / kShortestIntervalSeconds / 1e6;
    unsigned channels = 0;
    for (unsigned mc = 0; mc < p.memControllers; ++mc)
        for (unsigned ch = 0; ch < p.channelsPerController; ++ch)
            channels += s.memory->channelHasDimm(mc, ch);
    const double packageRead =
        SimMemory::kIdleReadMBps + p.coresPerPackage * p.threadsPerCore * SimMemory::kReadPerBusyMBps;
    // NDL and QRV show a core's IPC as the sum of its threads'.
    const double coreIpc = SimCpuLive::kInstructionsPerCycle * (s.cli.ndlOrQrv ? p.threadsPerCore : 1);
    return {ratio * SimCpuLive::kReferenceHz / 1e6, coreIpc,
            p.idlePowerWatts + p.coresPerPackage * p.powerPerBusyCoreWatts + oneEnergyUnit,
            packageRead / std::max(channels, 1u) + oneLine, channels};
}

// Each of three cells rounded to two decimals.
constexpr double kAllTheTime = 100.015;

void checkBounds(const SimProfile& profile, unsigned samples) {
    MonServer s(profile);
    ASSERT_TRUE(s.ready);
    s.apply({0x3f, 2, false, false});
    auto script = std::make_shared<ReadScript>();
    moveOnEveryRead(s, script);
    // Package 0 follows the script, the others idle.
    s.scriptBusy([&profile, script](unsigned os) {
        unsigned pkg = 0, core = 0, slot = 0;
        profile.locate(os, &pkg, &core, &slot);
        return pkg == 0 ? script->share : 0.0;
    });
    const Bounds bounds = boundsOf(s, profile);
    const MonPlan plan(s.cli, false);
    const std::vector<std::string> header = csvCells(plan.header());
    const int cfreq = cellIndex(plan, MON_CFREQ), util = cellIndex(plan, MON_UTIL);
    const int ipc = cellIndex(plan, MON_IPC), power = cellIndex(plan, MON_POWER);
    const int c0 = cellIndex(plan, MON_C0), c1 = cellIndex(plan, MON_C1), c6 = cellIndex(plan, MON_C6);
    const int read = cellIndex(plan, MON_READ), mc = cellIndex(plan, MON_MC);
    const int device = cellIndex(plan, MON_DEVICE);
    for (unsigned i = 0; i < samples; ++i) {
        // Back to back; only the first sample follows init's after a pause, as the monitor's
        // first sample does, and every fourth a pause long enough for the load to be read again.
        for (const std::string& line : s.sampleLines(i == 0 ? 1e-3 : i % 4 == 0 ? 0.1 : 0)) {
            SCOPED_TRACE(testing::Message() << "sample " << i << ": " << line);
            const std::vector<std::string> cells = csvCells(line);
            ASSERT_EQ(cells.size(), header.size());
            for (size_t k = 0; k < cells.size(); ++k) ASSERT_EQ(cells[k].size(), header[k].size()) << k;
            if (cells[device].find("MEM") != std::string::npos) {
                // A package's row adds up its channels.
                const unsigned channels = blankCell(cells[mc]) ? bounds.channels : 1;
                EXPECT_LE(number(cells[read]), channels * bounds.maxChannelReadMBps);
            }
            if (cells[device].find("CPU") == std::string::npos) continue;
            EXPECT_LE(number(cells[cfreq]), bounds.maxTurboMhz);
            EXPECT_LE(number(cells[util]), 100.0);
            EXPECT_LE(number(cells[ipc]), bounds.maxIpc);
            EXPECT_LE(number(cells[power]), bounds.maxWatts);
            // Shown without sign: a negative C1 (C0 and C6 over the time) shows as more.
            EXPECT_LE(number(cells[c0]) + number(cells[c1]) + number(cells[c6]), kAllTheTime);
        }
        if (testing::Test::HasFailure()) return;
    }
}

TEST(MonitorBounds, BackToBackSamplesStayWithinTheModel) {
    const struct {
        const char* profile;
        unsigned samples;
    } cases[] = {{"default", 200}, {"two_package", 200}, {"ndl", 200}, {"large", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        checkBounds(simSystemProfile(c.profile), c.samples);
    }
}

}  // namespace
