// The memory sampler: DIMM temperature means, bandwidth from counter deltas with the cap,
// threshold events, the channel counters' controls put back, /proc/meminfo totals on fixture
// files, CAPID4 and the channel count.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixture_root.h"
#include "mem_reg_layout.h"
#include "memutil.h"
#include "sim_mem_fixture.h"
#include "sim_msr_trace.h"

namespace {

using Access = ScriptedMSR::Access;

constexpr uint64_t kWindow0 = 0xFB45000;  // controller 0; controller c at + 0x100000 c

SimMemMachine& scripted(SimMemMachine& m) {
    unsigned bus0 = m.cpu->getBusNo(0);
    m.msr.pci[{0, bus0, 0, 1, 0xD0}] = 0x1F;
    for (unsigned c = 0; c < 4; ++c) m.msr.pci[{0, bus0, 0, 1, 0xD8 + 4 * c}] = 0x12345 + 0x100 * c;
    m.msr.memoryScriptedOnly = true;
    return m;
}
uint64_t window(unsigned c) { return kWindow0 + 0x100000ull * c; }

TEST(MemUtil, DimmTemperatureMeansPerController) {
    SimMemMachine m(simProfileNamed("ndl"));
    scripted(m);
    // Controller 0: DIMMs at 41 and 44 on its two channels. Controller 1: a DIMM that is
    // present by its MTR bit but reads 85 (absent). Controller 2: nothing.
    m.msr.memory[window(0) + 0x2080C] = 0x8000;
    m.msr.memory[window(0) + 0x224D4] = 41;
    m.msr.memory[window(0) + 0x2080C + 0x4000] = 0x8000;
    m.msr.memory[window(0) + 0x224D4 + 0x4000] = 44;
    m.msr.memory[window(1) + 0x2080C] = 0x8000;
    m.msr.memory[window(1) + 0x224D4] = 85;
    m.build();
    MEMUtil& util = m.sampler();
    std::vector<uint32_t> avg{0, 1, 2, 3};
    util.sampleDimmTemp(avg);
    EXPECT_EQ((std::vector<uint32_t>{42, 0, 0, 0}), avg);
    EXPECT_EQ(44u, util.temperature(0, 1, 0)->current);
    EXPECT_EQ(2, util.getNumberChanActive());
    EXPECT_TRUE(util.isMemMCValid(0));
    EXPECT_FALSE(util.isMemMCValid(1));
    EXPECT_TRUE(util.isDimmValid(0, 1, 0));
    EXPECT_FALSE(util.isDVKDimm(0, 1, 0));

    util.sample();
    EXPECT_DOUBLE_EQ(42.5, util.averageDimmTemperature());
}

TEST(MemUtil, NoDimmTemperatureLeavesTheListAlone) {
    SimMemMachine m(simProfileSigned("unsupported", 0x206A7));
    m.build();
    std::vector<uint32_t> avg{0, 1, 2, 3};
    m.sampler().sampleDimmTemp(avg);
    m.util->sampleMXBTemp(avg);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), avg);
    EXPECT_FALSE(m.util->isMXBPlatform());
}

TEST(MemUtil, ThresholdEventsFromTheStatusRegister) {
    SimMemMachine m(simProfileNamed("ndl"));
    scripted(m);
    m.msr.memory[window(0) + 0x2080C] = 0x8000;
    m.msr.memory[window(0) + 0x224D4] = (1u << 26) | (1u << 28) | 50;
    m.msr.memory[window(0) + 0x224E0] = 0x005A5550;
    m.build();
    MEMUtil& util = m.sampler();
    EXPECT_EQ(1u, util.dimmTempAsserted(0, 0, 0, 0));
    EXPECT_EQ(0u, util.dimmTempAsserted(1, 0, 0, 0));
    EXPECT_EQ(1u, util.dimmTempAsserted(2, 0, 0, 0));
    EXPECT_EQ(0u, util.dimmTempAsserted(3, 0, 0, 0));
    EXPECT_EQ(0u, util.dimmTempAsserted(0, 9, 0, 0));
    EXPECT_EQ(0x55u, util.dimmThreshold(1, 0, 0, 0));
}

TEST(MemUtil, BandwidthFromCounterDeltasWithTheCap) {
    SimMemMachine m(simProfileNamed("ndl"));
    scripted(m);
    m.build();
    MEMUtil& util = m.sampler();
    MEMExtSamples ext(4, 2);
    auto setCounter = [&](unsigned mc, unsigned ch, unsigned k, uint64_t v) {
        uint64_t at = window(mc) + 0x4000 * ch + 0x22808 + 8 * k;
        m.msr.memory[at] = uint32_t(v);
        m.msr.memory[at + 4] = uint32_t(v >> 32);
    };
    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::duration d) {
        return double(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    setCounter(1, 1, 0, 1000);
    setCounter(1, 1, 1, 5000);
    const Clock::time_point beforeFirst = Clock::now();
    util.sampleMCBandwidth(ext);
    const Clock::time_point afterFirst = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // 1,000,000 lines of reads and 500,000 of writes over about 50 ms: about 1280 and 640 MB/s.
    setCounter(1, 1, 0, 1001000);
    setCounter(1, 1, 1, 505000);
    const Clock::time_point beforeSecond = Clock::now();
    util.sampleMCBandwidth(ext);
    const Clock::time_point afterSecond = Clock::now();
    MEMChanSamples& r = *ext.channels[1 * 2 + 1];
    EXPECT_EQ(1000000.0, r.counters[0].delta);
    EXPECT_EQ(500000.0, r.counters[1].delta);
    double elapsedUs = double(r.counters[0].curTime - r.counters[0].prevTime);
    EXPECT_NEAR(64.0 * 1000000 / elapsedUs, r.read.value, 1e-6);
    // MB/s over the time between the two samples as this test saw it pass (a busy machine may
    // stretch the 50 ms).
    EXPECT_GE(r.read.value, 64.0 * 1000000 / micros(afterSecond - beforeFirst) * 0.999);
    EXPECT_LE(r.read.value, 64.0 * 1000000 / micros(beforeSecond - afterFirst) * 1.001);
    EXPECT_NEAR(r.read.value / 2, r.write.value, r.write.value * 0.01);
    EXPECT_DOUBLE_EQ(r.read.value, ext.readBw);
    EXPECT_DOUBLE_EQ(r.write.value, ext.writeBw);
    EXPECT_EQ(0.0, ext.nvlxReadBw);

    // A jump beyond 999999 MB/s keeps the channel's previous figure.
    double kept = r.read.value;
    setCounter(1, 1, 0, 1001000 + (1ull << 40));
    util.sampleMCBandwidth(ext);
    EXPECT_EQ(kept, r.read.value);
    EXPECT_GT(r.counters[0].rate, 999999.0);

    // At the cap itself: the last reading is backdated 100 s, so the microseconds this pass
    // takes move the rate by far less than the 0.1% either side of the cap tried here.
    auto readRateOf = [&](double mbps) {
        constexpr uint64_t kSpanUs = 100000000;
        r.counters[0].curTime = MEMUtil::getTick() - kSpanUs;
        setCounter(1, 1, 0, r.counters[0].curValue + uint64_t(mbps * kSpanUs / 64.0));
        util.sampleMCBandwidth(ext);
    };
    readRateOf(999999.0 * 1.001);
    EXPECT_EQ(kept, r.read.value);
    EXPECT_NEAR(999999.0 * 1.001, r.counters[0].rate, 10.0);
    readRateOf(999999.0 * 0.999);
    EXPECT_NEAR(999999.0 * 0.999, r.read.value, 10.0);

    // A record set smaller than the tree ends the pass without overrunning it.
    MEMExtSamples small(1, 2);
    util.sampleMCBandwidth(small);
}

TEST(MemUtil, CountersProgrammedOnlyWhereTheyExist) {
    for (const char* profile : {"cvt", "ndl", "qrv", "unsupported"}) {
        SCOPED_TRACE(profile);
        SimMemMachine m(simProfileNamed(profile));
        MEM& mem = m.build();
        m.msr.clearLog();
        m.sampler().initialize();
        size_t writes = m.msr.of(Access::PciWrite).size() + m.msr.of(Access::MemWrite).size();
        bool tables = std::string(profile) != "unsupported";
        EXPECT_EQ(tables ? size_t(12 * mem.getNumMCs() * mem.getMaxChannels()) : 0u, writes);
    }
}

// The channel counter registers go back to what initialize found, through configuration
// space (Corvath) or the controllers' windows (Nordale); each the run wrote that cannot be is
// returned with what it holds now, the box control last.
TEST(MemUtil, CounterControlsPutBackAsFound) {
    for (const char* profile : {"cvt", "ndl"}) {
        SCOPED_TRACE(profile);
        SimMemMachine m(simProfileNamed(profile));
        MEM& mem = m.build();
        // As found: channel (0, 1) frozen with control 2 armed for an event of its own.
        ASSERT_TRUE(mem.writePmonControl(0, 1, 0, 0x100));
        ASSERT_TRUE(mem.writePmonControl(0, 1, 3, 0x4000AB));
        m.sampler().initialize();
        uint32_t value = 0;
        ASSERT_TRUE(mem.readPmonControl(0, 1, 0, &value));
        EXPECT_EQ(value, kPmonBoxBase) << "programmed";
        EXPECT_TRUE(m.util->cleanUp().empty());
        const uint32_t found[] = {0x100, 0, 0, 0x4000AB, 0};
        for (int reg = 0; reg < MEM::kPmonControlRegs; ++reg) {
            ASSERT_TRUE(mem.readPmonControl(0, 1, reg, &value));
            EXPECT_EQ(value, found[reg]) << reg;
        }
    }
}

TEST(MemUtil, CounterControlsThatCannotBePutBackAreReturned) {
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable" : "unreadable");
        SimMemMachine m(simProfileNamed("cvt"));
        MEM& mem = m.build();
        m.sampler().initialize();
        const PmonRegister& at = mem.getMemMC()[1].channels[0].pmonRegs[0];
        m.server().faults().failPciWrite(0, at.bus, at.device, at.function);
        if (!readable) m.server().faults().failPciRead(0, at.bus, at.device, at.function);
        const uint64_t mark = m.server().log().total();
        std::vector<std::string> left;
        for (const MEMUtil::ControlLeft& c : m.util->cleanUp()) {
            std::ostringstream text;
            text << std::hex << c.mc << "." << c.ch << " reg " << c.reg << (c.saved ? "" : " not saved");
            if (c.known) text << " holds 0x" << c.value;
            if (c.saved) text << " found 0x" << c.found;
            left.push_back(text.str());
        }
        std::vector<std::string> expected;
        const MemRegLayout& layout = *memRegLayoutOf(m.cpu->getCPUSignature());
        for (int reg : {1, 2, 3, 4, 0}) {
            std::ostringstream text;
            text << std::hex << "1.0 reg " << reg;
            if (readable) text << " holds 0x" << (reg ? layout.counterEvents[reg - 1] : kPmonBoxBase);
            text << " found 0x0";
            expected.push_back(text.str());
        }
        EXPECT_EQ(left, expected);
        EXPECT_FALSE(readBeforeTheLastWrite(m.server(), mark)) << "read back before every write-back";
        EXPECT_TRUE(m.util->cleanUp().empty()) << "once";
    }
}

TEST(MemUtil, SystemMemoryFromMeminfo) {
    FixtureRoot root;
    root.text("meminfo", "MemTotal:        1000 kB\nMemFree:          250 kB\nMemAvailable:     600 kB\n");
    root.text("empty", "Buffers: 12 kB\n");
    SimMemMachine m(simProfileNamed("unsupported"));
    m.build();
    MEMUtil& util = m.sampler();

    util.setMeminfoPath(root.at("meminfo"));
    EXPECT_EQ(0.0, util.usedMem()->value);  // before any total or free reading
    EXPECT_EQ(1000.0, util.totalMem()->value);
    EXPECT_EQ(250.0, util.availMem()->value);
    EXPECT_EQ(750.0, util.usedMem()->value);
    EXPECT_DOUBLE_EQ(75.0, util.percentMem());

    for (const char* missing : {"empty", "absent"}) {
        util.setMeminfoPath(root.at(missing));
        EXPECT_EQ(0.0, util.totalMem()->value);
        EXPECT_EQ(0.0, util.availMem()->value);
        EXPECT_EQ(0.0, util.usedMem()->value);
        EXPECT_EQ(0.0, util.percentMem());
    }

    char line[] = "MemFree:        1234567 kB\n";
    EXPECT_EQ(1234567, parseLine(line));
}

TEST(MemUtil, Capid4ThroughMmcfg) {
    struct Case {
        const char* profile;
        unsigned busIndex;
    };
    for (const Case& c : {Case{"cvt", 1}, Case{"qrv", 1}, Case{"unsupported", 0}}) {
        SCOPED_TRACE(c.profile);
        SimMemMachine m(simProfileNamed(c.profile));
        m.build();
        m.msr.clearLog();
        m.sampler().getCAPID4();
        auto reads = m.msr.of(Access::MemRead);
        ASSERT_EQ(1u, reads.size());
        uint64_t expected = m.chipset->getMMCfgBaseAddr() +
                            (uint64_t(m.cpu->getBusNo(int(c.busIndex))) << 20 | 30u << 15 | 3u << 12 | 0x8C);
        EXPECT_EQ(expected, reads[0].address);
    }
}

}  // namespace
