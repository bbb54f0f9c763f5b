// Monitor figures within their physical bounds at any interval: samples back to back while the
// simulated clock moves on between every two register reads (as the host's clock does while
// the monitor is held up between its reads), on a busy and an idle package. No CFreq above
// the highest turbo frequency, no IPC above the model's, no utilisation above 100 %, no
// power above the model's maximum, and every row as wide as its header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// Every read of a sampled register first moves the scripted clock on by 10 to 200 us, in a
// fixed pseudo-random sequence; a sample reads more than 50 of them.
void advanceOnEveryRead(MonServer& s) {
    auto state = std::make_shared<uint32_t>(12345);
    for (unsigned msr : kSampledRegisters) {
        const SimRegisterDef* found = s.sys.server.msrDef(msr);
        if (!found) continue;
        SimRegisterDef def = *found;
        SimReadHook read = def.onRead;
        std::shared_ptr<SimCpuLive> live = s.live;
        def.onRead = [state, read, live](SimServer& server, const SimRegRef& ref, uint64_t* value) {
            *state = *state * 1103515245u + 12345u;
            live->advanceClock((10 + (*state >> 16) % 191) * 1e-6);
            return read ? read(server, ref, value) : true;
        };
        s.sys.server.defineMsr(msr, def);
    }
}

double number(const std::string& cell) {
    size_t from = cell.find_first_not_of(' ');
    return from == std::string::npos || cell[from] == '-' ? 0 : std::strtod(cell.c_str() + from, nullptr);
}

struct Bounds {
    double maxTurboMhz;
    double maxIpc;
    double maxWatts;
};

Bounds boundsOf(const SimProfile& p) {
    unsigned ratio = p.baseRatio;
    for (const auto* table : {&p.turboSse, &p.turboAvx2, &p.turboAvx512})
        for (unsigned r : *table) ratio = std::max(ratio, r);
    // The energy counter counts whole units: a sample may show one unit more than was used,
    // 0.12 W over the shortest interval here (0.5 ms).
    const double oneUnitOverShortestInterval = 1 / SimCpuRegs::energyUnit(p) / 0.5e-3;
    return {ratio * SimCpuLive::kReferenceHz / 1e6, SimCpuLive::kInstructionsPerCycle,
            p.idlePowerWatts + p.coresPerPackage * p.powerPerBusyCoreWatts + oneUnitOverShortestInterval};
}

void checkBounds(const SimProfile& profile, unsigned samples) {
    MonServer s(profile);
    ASSERT_TRUE(s.ready);
    s.apply({0x1f, 2, false, false});
    advanceOnEveryRead(s);
    const Bounds bounds = boundsOf(profile);
    const MonPlan plan(s.cli, false);
    const std::vector<std::string> header = csvCells(plan.header());
    const int cfreq = cellIndex(plan, MON_CFREQ), util = cellIndex(plan, MON_UTIL);
    const int ipc = cellIndex(plan, MON_IPC), power = cellIndex(plan, MON_POWER);
    const int device = cellIndex(plan, MON_DEVICE);
    // Package 0 busy and the others idle; on a one-package server busy, then idle.
    const unsigned packages = profile.packages;
    for (unsigned i = 0; i < samples; ++i) {
        const bool firstBusy = packages > 1 || i < samples / 2;
        s.scriptBusy([&profile, firstBusy](unsigned os) {
            unsigned pkg = 0, core = 0, slot = 0;
            profile.locate(os, &pkg, &core, &slot);
            return pkg == 0 && firstBusy ? 1.0 : 0.0;
        });
        // Back to back; only the first sample follows init's after a pause, as the monitor's
        // first sample does.
        for (const std::string& line : s.sampleLines(i == 0 ? 1e-3 : 0)) {
            SCOPED_TRACE(testing::Message() << "sample " << i << ": " << line);
            const std::vector<std::string> cells = csvCells(line);
            ASSERT_EQ(cells.size(), header.size());
            for (size_t k = 0; k < cells.size(); ++k) ASSERT_EQ(cells[k].size(), header[k].size()) << k;
            if (cells[device].find("CPU") == std::string::npos) continue;
            EXPECT_LE(number(cells[cfreq]), bounds.maxTurboMhz);
            EXPECT_LE(number(cells[util]), 100.0);
            EXPECT_LE(number(cells[ipc]), bounds.maxIpc);
            EXPECT_LE(number(cells[power]), bounds.maxWatts);
        }
        if (testing::Test::HasFailure()) return;
    }
}

TEST(MonitorBounds, BackToBackSamplesStayWithinTheModel) {
    const struct {
        const char* profile;
        unsigned samples;
    } cases[] = {{"default", 200}, {"two_package", 200}, {"large", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        checkBounds(simSystemProfile(c.profile), c.samples);
    }
}

}  // namespace
