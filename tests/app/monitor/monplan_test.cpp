/*
 * Checks the monitor header that MonPlan builds from a ZORCli's settings. Each table case sets the
 * filter mask, timestamp, voltage flag, package count, per-kind package masks and FPGA card list
 * through configure, then compares the narrow or wide header exactly, trailing comma included. In
 * the narrow layout the device is named in its own locator columns; in the wide layout the columns
 * repeat for each selected group, prefixed S<n>-CPU, S<n>-MEM or <n>-FPGA. Two further tests pin
 * the default narrow width and the labels that no header shows.
 */
#include <gtest/gtest.h>

#include <optional>

#include "monplan.h"
#include "zorcli.h"

namespace {

// One header expectation; `cards` is how many default device entries the card list gets, separate
// from `fpgaPresent`.
struct HeaderCase {
    const char* name;
    bool wide;
    uint32_t filter;
    bool timestamp;
    bool uvolt;
    uint32_t sockets;
    uint64_t cpuMask, memMask, fpgaMask;
    bool fpgaPresent;
    int cards;
    const char* expected;
};

// Every case field is copied, and the card list is refilled rather than appended to. That way a
// case with fpgaPresent false but two cards (cards_need_fpga_platform) shows that cards alone add
// no FPGA group.
void configure(ZORCli& z, const HeaderCase& c) {
    z.filterMask = c.filter;
    z.timestamp = c.timestamp;
    z.ndlOrQrv = c.uvolt;
    z.socketCount = c.sockets;
    z.monCPUMask = c.cpuMask;
    z.monMEMMask = c.memMask;
    z.monFPGAMask = c.fpgaMask;
    z.fpgaPresent = c.fpgaPresent;
    z.devices.assign(c.cards, FpgaZOR::FPGA_DEVINFO());
}

// The low 32 bits set, so the first 32 packages are selected for the processor and memory masks.
const uint64_t ALL = 0xffffffffULL;

// The filter bits pick column families. For example, 0x10 alone gives only MC,Ch,Sl, Temp, Power
// and TLog. Its case sets the voltage flag yet shows no UVolt, so that flag adds a processor
// column only.
const HeaderCase kNarrow[] = {
    // clang-format off
    {"default_mask", false, 0x1f, false, false, 1, ALL, ALL, 0xffff, false, 0,
     " Index,Device,Cor,Thr,CFreq,UFreq,  Util, IPC,    C0,    C1,    C6,   PC2,   PC6,MC,Ch,Sl, Temp,DTS, "
     "Power, Volt,TStat,TLog,#TL,TMargin,"},
    {"default_mask_uvolt", false, 0x1f, false, true, 1, ALL, ALL, 0xffff, false, 0,
     " Index,Device,Cor,Thr,CFreq,UFreq,  Util, IPC,    C0,    C1,    C6,   PC2,   PC6,MC,Ch,Sl, Temp,DTS, "
     "Power, Volt,UVolt,TStat,TLog,#TL,TMargin,"},
    {"memory_temp_power", false, 0x10, false, true, 1, ALL, ALL, 0xffff, false, 0,
     " Index,Device,MC,Ch,Sl, Temp, Power,TLog,"},
    {"timestamp_only", false, 0x0, true, false, 1, ALL, ALL, 0xffff, false, 0,
     "Timestamp               , Index,Device,"},
    {"fpga_power_without_volt", false, 0x100, false, true, 1, ALL, ALL, 0xffff, true, 2,
     " Index,Device, Temp, Power,"},
    {"bandwidth_pmem_hub", false, 0xe0, false, false, 2, ALL, ALL, 0xffff, false, 0,
     " Index,Device,MC,Ch,Sl,    Read,   Write, NVLX-Rd, NVLX-Wr, Temp,P-CTemp,P-MTemp,P-Power,P-12Pwr,P-1.2Pwr,"},
    {"everything", false, 0x1ff, true, true, 2, ALL, ALL, 0xffff, true, 1,
     "Timestamp               , Index,Device,Cor,Thr,CFreq,UFreq,  Util, IPC,    C0,    C1,    C6,   PC2,   PC6,"
     "MC,Ch,Sl,    Read,   Write, NVLX-Rd, NVLX-Wr, Temp,DTS, Power, Volt,UVolt,TStat,TLog,#TL,TMargin,"
     "P-CTemp,P-MTemp,P-Power,P-12Pwr,P-1.2Pwr,"},
    // clang-format on
};

// In package_masks_pick_groups, three packages and cpuMask 0x6 give only the S1 and S2 groups.
// Filter 0x9 adds C-state columns to the 0x1 frequency set, and it has no memory bit, so memMask
// 0x1 shows nothing. In mask_beyond_64_packages, 66 packages with memMask 0x1 still give one S0
// group.
const HeaderCase kWide[] = {
    // clang-format off
    {"frequency_one_package", true, 0x1, false, false, 1, ALL, ALL, 0xffff, false, 0,
     "    Index,   S0-CPU_CFreq,   S0-CPU_UFreq,     S0-CPU_Util,    S0-CPU_IPC,"},
    {"hub_and_card", true, 0x180, false, false, 1, ALL, ALL, 0xffff, true, 1,
     "    Index,   PCH_Temp,   0-FPGA_Temp,   0-FPGA_Power,"},
    {"persistent_memory", true, 0x40, false, false, 1, ALL, ALL, 0xffff, false, 0,
     "    Index,   S0-MEM_P-CTemp,   S0-MEM_P-MTemp,   S0-MEM_P-Power,   S0-MEM_P-12Pwr,   S0-MEM_P-1.2Pwr,"},
    {"two_packages_processor_before_memory", true, 0x16, true, true, 2, ALL, ALL, 0xffff, false, 0,
     "Timestamp                  ,    Index,"
     "    S0-CPU_Temp,   S0-CPU_DTS,    S0-CPU_Power,    S0-CPU_Volt,   S0-CPU_UVolt,   S0-CPU_TStat,"
     "   S0-CPU_TLog,   S0-CPU_#TL,   S0-CPU_TMargin,"
     "    S1-CPU_Temp,   S1-CPU_DTS,    S1-CPU_Power,    S1-CPU_Volt,   S1-CPU_UVolt,   S1-CPU_TStat,"
     "   S1-CPU_TLog,   S1-CPU_#TL,   S1-CPU_TMargin,"
     "    S0-MEM_Temp,    S0-MEM_Power,   S0-MEM_TLog,    S1-MEM_Temp,    S1-MEM_Power,   S1-MEM_TLog,"},
    {"package_masks_pick_groups", true, 0x9, false, false, 3, 0x6, 0x1, 0xffff, false, 0,
     "    Index,   S1-CPU_CFreq,   S1-CPU_UFreq,     S1-CPU_Util,    S1-CPU_IPC,       S1-CPU_C0,       S1-CPU_C1,"
     "       S1-CPU_C6,      S1-CPU_PC2,      S1-CPU_PC6,   S2-CPU_CFreq,   S2-CPU_UFreq,     S2-CPU_Util,"
     "    S2-CPU_IPC,       S2-CPU_C0,       S2-CPU_C1,       S2-CPU_C6,      S2-CPU_PC2,      S2-CPU_PC6,"},
    // clang-format on
    // FPGA groups follow the card list (3 cards on a 1-package machine), by the card mask.
    // clang-format off
    {"cards_follow_card_list", true, 0x100, false, false, 1, ALL, ALL, 0x5, true, 3,
     "    Index,   0-FPGA_Temp,   0-FPGA_Power,   2-FPGA_Temp,   2-FPGA_Power,"},
    {"cards_need_fpga_platform", true, 0x100, false, false, 1, ALL, ALL, 0xffff, false, 2, "    Index,"},
    {"mask_beyond_64_packages", true, 0x10, false, false, 66, 0, 0x1, 0xffff, false, 0,
     "    Index,    S0-MEM_Temp,    S0-MEM_Power,   S0-MEM_TLog,"},
    // clang-format on
};

TEST(MonitorHeader, NarrowByMaskAndSettings) {
    for (const HeaderCase& c : kNarrow) {
        SCOPED_TRACE(c.name);
        ZORCli z;
        configure(z, c);
        EXPECT_EQ(MonPlan(z, false).header(), c.expected);
    }
}

// Under a default-constructed front end, the narrow header is exactly 136 characters, opening with
// a space and closing with a comma.
TEST(MonitorHeader, DefaultNarrowLineIs136Wide) {
    ZORCli z;
    std::string line = MonPlan(z, false).header();
    EXPECT_EQ(line.size(), 136u);
    EXPECT_EQ(line.front(), ' ');
    EXPECT_EQ(line.back(), ',');
}

TEST(MonitorHeader, WideByMaskAndSettings) {
    for (const HeaderCase& c : kWide) {
        SCOPED_TRACE(c.name);
        ZORCli z;
        configure(z, c);
        EXPECT_EQ(MonPlan(z, true).header(), c.expected);
    }
}

// Labels that no header shows, whatever the mask and format.
TEST(MonitorHeader, NeverShownColumns) {
    // Every filter bit, timestamp, the voltage flag, two packages and two cards are all turned on,
    // so any label still missing is never emitted. The wide pass also rules out the locator
    // columns, because the group prefixes take their place.
    for (bool isWide : {false, true}) {
        ZORCli z;
        z.filterMask = 0xffffffff;
        z.timestamp = true;
        z.ndlOrQrv = true;
        z.socketCount = 2;
        z.fpgaPresent = true;
        z.devices.resize(2);
        std::string line = MonPlan(z, isWide).header();
        for (const char* label : {"TSDLT", "PC3", "PC7"})
            EXPECT_EQ(line.find(label), std::string::npos) << label;
        if (!isWide) continue;
        for (const char* label : {"Device", "Cor,", "Thr", "MC", "Ch,", "Sl,"})
            EXPECT_EQ(line.find(label), std::string::npos) << label;
    }
}

}  // namespace
