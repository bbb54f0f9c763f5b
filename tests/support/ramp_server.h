#pragma once
// A front end on a simulated server of two packages (of 28 cores, or of as many as the test
// chooses), every core busy, for the voltage offset ramp: the TDP set at will, the ramp's run lines with
// their figures masked, and the offsets the simulated mailbox holds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "cpuutil.h"
#include "ocmailbox.h"
#include "sim/sim_cpu_live.h"
#include "sim/sim_ocmailbox.h"
#include "sim/sim_profile_file.h"
#include "zorcli_sim_fixture.h"
#include "text_pattern.h"

constexpr unsigned kCoreDomain = 0;
constexpr unsigned kClmDomain = 2;
constexpr unsigned kMailbox = 0x150;
constexpr unsigned kPkgPowerInfo = 0x614;
constexpr double kFarAboveTdp = 4000;  // watts: the package never gets near 98 % of it
constexpr double kFarBelowTdp = 10;    // watts: the busy package is above 98 % at once

const char* const kPerCore = "CPU_0: [OVERCLOCK] Per core enabled.";
const char* const kBefore = "CPU_0: [OVERCLOCK] Power=#, Volt=# (before)";
const char* const kAfter = "CPU_0: [OVERCLOCK] Power=#, Volt=# (after)";
const char* const kRestoring = "CPU_0: [OVERCLOCK] Restoring voltages.";

// The large server, with fewer cores per package when the test asks: the ramp's rules do not
// depend on the count, and every core costs each ramp step its mailbox writes.
inline SimProfile rampProfile(bool sample, bool perCoreVoltage, unsigned cores = 0) {
    SimProfile p = simSystemProfile("large");
    std::string error;
    if (cores) {
        const std::string text = "base = large\ncores = " + std::to_string(cores) + "\n";
        EXPECT_TRUE(simParseProfileText(text, simMachineCpus(), &p, &error)) << error;
    }
    p.engineeringSample = sample;
    p.perCoreVoltage = perCoreVoltage;
    return p;
}

// The run lines written, with the power and voltage figures masked once their notation
// (one decimal; three for the voltage after the ramp) is checked.
inline std::vector<std::string> rampLines(const std::string& text) {
    const std::string power = "Power=-?[0-9]+\\.[0-9], ";
    const std::string before = "Volt=[0-9]+\\.[0-9] \\(before\\)";
    const std::string after = "Volt=[0-9]+\\.[0-9]{3} \\(after\\)";
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = textpattern::replaceAll(line, power, "Power=#, ");
        line = textpattern::replaceAll(line, before, "Volt=# (before)");
        out.push_back(textpattern::replaceAll(line, after, "Volt=# (after)"));
    }
    return out;
}

class RampServer {
public:
    explicit RampServer(const SimProfile& p, double clockScale = 0.001) : fe(p) {
        live = SimCpuLive::of(fe.server());
        live->setBusyShare([](unsigned) { return 1.0; });
        live->start();
        testing::internal::CaptureStdout();
        ok = fe.lib.GetSystemStats() && fe.cli.init();
        capturedStdout();
        fe.cli.runStop.setClockScale(clockScale);
    }
    ~RampServer() {
        testing::internal::CaptureStdout();
        fe.cli.quit();
        capturedStdout();
    }

    void setTdp(unsigned pkg, double watts) {
        SimServer& s = fe.server();
        unsigned os = s.profile().osNumber(pkg, 0, 0);
        uint64_t info = s.peekMsr(os, kPkgPowerInfo);
        double unitsPerWatt = double(info & 0x7FFF) / s.profile().tdpWatts;
        s.pokeMsr(os, kPkgPowerInfo, (info & ~0x7FFFull) | (uint64_t(watts * unitsPerWatt + 0.5) & 0x7FFF));
    }

    std::vector<std::string> overClock(uint64_t mask) {
        testing::internal::CaptureStdout();
        fe.cli.overClock(mask);
        return rampLines(capturedStdout());
    }
    std::vector<std::string> underClock(uint64_t mask) {
        testing::internal::CaptureStdout();
        fe.cli.underClock(mask);
        return rampLines(capturedStdout());
    }

    unsigned offset(unsigned pkg, unsigned core, unsigned domain) {
        return SimOcMailbox::voltageOffset(fe.server(), pkg, core, domain);
    }
    // Core-domain offsets of every core of the package, then the CLM domain's.
    std::vector<unsigned> offsets(unsigned pkg) {
        std::vector<unsigned> out;
        for (unsigned c = 0; c < fe.server().profile().coresPerPackage; ++c)
            out.push_back(offset(pkg, c, kCoreDomain));
        out.push_back(offset(pkg, 0, kClmDomain));
        return out;
    }
    size_t mailboxWrites() {
        size_t n = 0;
        for (const SimAccessEntry& e : fe.server().log().entries()) n += e.write && e.address == kMailbox;
        return n;
    }
    // Sets both domains of the package in the package form, as the ramp would.
    void writeOffsets(unsigned pkg, unsigned offset) {
        OCMailbox& box = *fe.cli.cpuStats(pkg)->mailbox;
        box.setVoltageOverride(OCMailbox::PACKAGE, kCoreDomain, 0xFFFF, 0xFFFF, offset);
        box.setVoltageOverride(OCMailbox::PACKAGE, kClmDomain, 0xFFFF, 0xFFFF, offset);
    }

    SimFrontEnd fe;
    std::shared_ptr<SimCpuLive> live;
    bool ok = false;
};

inline std::vector<unsigned> uniform(unsigned cores, unsigned kq, unsigned clm) {
    std::vector<unsigned> v(cores, kq);
    v.push_back(clm);
    return v;
}
