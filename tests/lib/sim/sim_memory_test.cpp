// The simulated memory side: counters that count the channel's traffic only while armed and
// not frozen, reset by the box, DIMM temperatures following the traffic, sticky threshold
// events, DRAM energy, and the persistent DIMMs' files and mailbox answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "fixture_root.h"
#include "nvdimm_platform.h"
#include "nvdimmctl.h"
#include "sim/sim_memory.h"
#include "sim/sim_nvdimm.h"
#include "sim_mem_fixture.h"

namespace {

// A server whose memory runs at scripted rates on a scripted clock.
struct ScriptedMemory {
    explicit ScriptedMemory(const char* profile) : ScriptedMemory(simProfileNamed(profile)) {}
    explicit ScriptedMemory(const SimProfile& profile) : m(profile) {
        live = SimMemory::of(m.server());
        live->setClock([this] { return seconds; });
        live->setBusyShare([this](unsigned) { return busy; });
        m.build();
    }
    SimMemMachine m;
    std::shared_ptr<SimMemory> live;
    double seconds = 100;
    double busy = 0;
};

constexpr double kLinesPerMB = 1e6 / 64;

TEST(SimMemory, CountersCountArmedTrafficAndObeyTheBox) {
    for (const char* profile : {"cvt", "ndl", "qrv"}) {
        SCOPED_TRACE(profile);
        ScriptedMemory s(profile);
        ASSERT_TRUE(s.live);
        SimMemory::Rates rates;
        rates.read = 640;  // 10^7 lines per second
        rates.write = 64;
        rates.pmemRead = 6.4;
        rates.pmemWrite = 0.64;
        s.live->script(rates);
        MEM& mem = *s.m.mem;

        // Before programming nothing is armed: the counters stand still.
        EXPECT_EQ(0u, mem.getMCCounter(0, 0, MC_CAS_RD));
        s.seconds += 1;
        EXPECT_EQ(0u, mem.getMCCounter(0, 0, MC_CAS_RD));

        mem.programMCCounter(0, 0);
        s.seconds += 2;
        EXPECT_EQ(uint64_t(2 * 640 * kLinesPerMB), mem.getMCCounter(0, 0, MC_CAS_RD));
        EXPECT_EQ(uint64_t(2 * 64 * kLinesPerMB), mem.getMCCounter(0, 0, MC_CAS_WR));
        // Channel (0, 0) holds the persistent DIMM on the profiles that have one.
        bool persistent = mem.getMemMC()[0].channels[0].slots[1].persistent;
        EXPECT_EQ(persistent ? uint64_t(2 * 6.4 * kLinesPerMB) : 0u, mem.getMCCounter(0, 0, MC_NVLX_RD));

        // Freeze through the box control, then reset the counters and unfreeze.
        const PmonRegister& box = mem.getMemMC()[0].channels[0].pmonRegs[0];
        auto writeBox = [&](uint32_t v) {
            _WRITE_PCI_INBUFFER pci{box.bus, box.device, box.function, box.offset, v};
            uint32_t address[2] = {uint32_t(box.mmioAddress), uint32_t(box.mmioAddress >> 32)};
            mem.writeMCData(&pci, address, &v);
        };
        writeBox(0x30100);
        uint64_t frozen = mem.getMCCounter(0, 0, MC_CAS_RD);
        s.seconds += 5;
        EXPECT_EQ(frozen, mem.getMCCounter(0, 0, MC_CAS_RD));
        writeBox(0x30102);
        EXPECT_EQ(0u, mem.getMCCounter(0, 0, MC_CAS_RD));
        writeBox(0x30000);
        s.seconds += 0.5;
        EXPECT_EQ(uint64_t(0.5 * 640 * kLinesPerMB), mem.getMCCounter(0, 0, MC_CAS_RD));

        // Another channel that was never programmed counts nothing.
        s.seconds += 1;
        EXPECT_EQ(0u, mem.getMCCounter(1, 1, MC_CAS_RD));
    }
}

TEST(SimMemory, TrafficFollowsTheLoadOfThePackage) {
    ScriptedMemory s("ndl");
    MEM& mem = *s.m.mem;
    mem.programMCCounter(1, 0);
    s.seconds += 1;
    uint64_t idle = mem.getMCCounter(1, 0, MC_CAS_RD);
    s.busy = 1;
    s.seconds += 1;
    uint64_t loaded = mem.getMCCounter(1, 0, MC_CAS_RD) - idle;
    EXPECT_GT(idle, 0u);
    EXPECT_GT(loaded, 10 * idle);
}

TEST(SimMemory, DimmTemperatureFollowsTrafficAndSetsStickyEvents) {
    ScriptedMemory s("qrv");
    MEM& mem = *s.m.mem;
    const SimDimm& d = s.m.server().profile().dimms.front();
    int mc = int(d.controller), ch = int(d.channel), slot = int(d.slot);
    uint32_t idle = mem.readDIMMTemp(mc, ch, slot);
    EXPECT_EQ(uint32_t(d.temperature + 0.5), idle);

    SimMemory::Rates full;
    full.read = SimMemory::kChannelPeakMBps;
    s.live->script(full);
    s.seconds += 1000;  // many time constants: at the loaded temperature
    uint32_t hot = mem.readDIMMTemp(mc, ch, slot);
    EXPECT_EQ(uint32_t(d.temperature + SimMemory::kDimmRiseC + 0.5), hot);
    EXPECT_EQ(0u, mem.readDIMMTempStatus(mc, ch, slot) >> 26);  // below the default thresholds

    // Lower the low threshold below the temperature: its event is set and stays set.
    uint64_t thr = mem.getMemMC()[mc].channels[ch].slots[slot].tempThrottleAddress;
    uint32_t words[2] = {uint32_t(thr), uint32_t(thr >> 32)};
    uint32_t value = 0x005A5500 | (hot - 1);
    s.m.msr.writeMemory(words, 4, &value);
    EXPECT_EQ(hot - 1, mem.readDIMMThresholdTemp(MEM::THR_LOW, mc, ch, slot));
    EXPECT_EQ(1u, (mem.readDIMMTempStatus(mc, ch, slot) >> 26) & 7);
    value = 0x005A5550;
    s.m.msr.writeMemory(words, 4, &value);
    EXPECT_EQ(1u, (mem.readDIMMTempStatus(mc, ch, slot) >> 26) & 7) << "sticky";
    // Writing ones clears them.
    uint64_t st = mem.getMemMC()[mc].channels[ch].slots[slot].tempStatusAddress;
    uint32_t stWords[2] = {uint32_t(st), uint32_t(st >> 32)};
    value = 0x1F0000FF;
    s.m.msr.writeMemory(stWords, 4, &value);
    EXPECT_EQ(0u, mem.readDIMMTempStatus(mc, ch, slot) >> 26);
}

// A thermal time constant of 0: a DIMM is at the temperature of its traffic at once, from
// its first reading on.
TEST(SimMemory, DimmTemperatureFollowsTheTrafficAtOnceWithATimeConstantOfZero) {
    SimProfile p = simProfileNamed("qrv");
    p.thermalTimeConstantSeconds = 0;
    ScriptedMemory s(p);
    SimMemory::Rates full;
    full.read = SimMemory::kChannelPeakMBps;
    s.live->script(full);
    const SimDimm& d = p.dimms.front();
    const uint32_t hot = uint32_t(d.temperature + SimMemory::kDimmRiseC + 0.5);
    EXPECT_EQ(hot, s.m.mem->readDIMMTemp(int(d.controller), int(d.channel), int(d.slot)));
    s.seconds += 1e-3;
    EXPECT_EQ(hot, s.m.mem->readDIMMTemp(int(d.controller), int(d.channel), int(d.slot)));
    s.live->script(SimMemory::Rates());
    s.seconds += 1e-3;
    EXPECT_EQ(uint32_t(d.temperature + 0.5),
              s.m.mem->readDIMMTemp(int(d.controller), int(d.channel), int(d.slot)));
}

TEST(SimMemory, DramEnergyAdvancesWithDramPower) {
    ScriptedMemory s("cvt");
    MEM& mem = *s.m.mem;
    double e0 = mem.dramEnergy();
    s.seconds += 2;
    double idle = mem.dramEnergy() - e0;
    SimMemory::Rates full;
    full.read = SimMemory::kChannelPeakMBps;
    s.live->script(full);
    double e1 = mem.dramEnergy();
    s.seconds += 2;
    double loaded = mem.dramEnergy() - e1;
    double unit = 65536.0;  // counts per joule on this generation
    const SimProfile& p = s.m.server().profile();
    EXPECT_NEAR(2 * p.dramTdpWatts * 0.15 * unit, idle, unit);
    EXPECT_NEAR(2 * p.dramTdpWatts * 0.75 * unit, loaded, unit);
}

TEST(SimNvdimm, FilesAndMailboxAnswers) {
    FixtureRoot root;
    SimProfile p = simProfileNamed("qrv");
    SimFaults faults;
    SimNvdimm dimms(p, nullptr, &faults);
    ASSERT_EQ(1u, dimms.devices().size());
    ASSERT_TRUE(dimms.install(root.at("nd")));

    std::ifstream handle(dimms.sysfsRoot() + "nmem0/nfit/handle");
    std::string word;
    handle >> word;
    EXPECT_EQ("0x1", word);  // package 0, controller 0, channel 0, slot 1
    EXPECT_EQ(0u, std::stoul(word, nullptr, 0) >> 12);

    nvdimm::setIoctl([&](int fd, unsigned long request, void* arg) { return dimms.ioctl(fd, request, arg); });
    int fd = open((dimms.devRoot() + "nmem0").c_str(), O_RDWR | O_DSYNC);
    ASSERT_GE(fd, 0);
    mb_handle_t h{fd};
    CNvdimmCtl ctl;

    identify_info_s id{};
    EXPECT_EQ(0, ctl.NV_GetIdentifyInfo(&h, &id));
    EXPECT_EQ(2426, id.device_id);
    EXPECT_EQ(128u * 262144u, id.raw_capacity);
    smart_health_s health{};
    EXPECT_EQ(0, ctl.NV_GetLogPageSmartHealthInfo(&h, &health));
    EXPECT_DOUBLE_EQ(40.0, nvTemperature(health.media_temp));
    power_data_s power{};
    EXPECT_EQ(0, ctl.NV_GetPowerData(&h, &power));
    EXPECT_GT(power.power, 0);
    for (auto op : {&CNvdimmCtl::NV_GetDeviceCharacter}) {
        device_character_s dc{};
        EXPECT_EQ(0, (ctl.*op)(&h, &dc));
        EXPECT_GT(nvTemperature(dc.media_shutdown_temp), 80.0);
    }
    power_mgmt_policy_s pm{};
    opt_conf_data_policy_s fc{};
    dimm_partition_info_s part{};
    nvlx_io_init_info_s io{};
    EXPECT_EQ(0, ctl.NV_GetPowerMgmtPolicy(&h, &pm));
    EXPECT_EQ(0, ctl.NV_GetFeatureConfigPolicy(&h, &fc));
    EXPECT_EQ(0, ctl.NV_GetDimmPartitionInfo(&h, &part));
    EXPECT_EQ(0, ctl.NV_GetNVLXIoInitInfo(&h, &io));
    EXPECT_EQ(part.raw_capacity, part.persistent_capacity);
    EXPECT_LE(io.speed_code, 6);

    // A command made to fail by the driver, then by the firmware.
    testing::internal::CaptureStdout();
    faults.set("nvdimm-ioctl:8.0");
    EXPECT_EQ(1, ctl.NV_GetLogPageSmartHealthInfo(&h, &health));
    faults.clear();
    faults.set("nvdimm-status:8.3");
    EXPECT_EQ(2, ctl.NV_GetPowerData(&h, &power));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("NV_GetLogPageSmartHealthInfo error: 1"));
    EXPECT_NE(std::string::npos, out.find("NV_GetPowerData error: 2"));

    // Any other descriptor is not a DIMM.
    int other = open(root.at("nd/sys/nmem0/nfit/handle").c_str(), O_RDONLY);
    mb_handle_t wrong{other};
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, ctl.NV_GetIdentifyInfo(&wrong, &id));
    testing::internal::GetCapturedStdout();
    close(other);
    close(fd);
    nvdimm::setIoctl(nullptr);
}

}  // namespace
