#pragma once
// One monitor column: its label and its cell width. The table of them is built at
// compile time so that no start-up order can find it empty.
#include <cstdint>

struct MonHdrEntry {
    const char* name;
    int32_t width;
};

constexpr int MON_HDR_COLUMNS = 38;

// The columns by their place in the table.
enum MonColumn : int {
    MON_TIMESTAMP,
    MON_TSDLT,
    MON_INDEX,
    MON_DEVICE,
    MON_COR,
    MON_THR,
    MON_CFREQ,
    MON_UFREQ,
    MON_UTIL,
    MON_IPC,
    MON_C0,
    MON_C1,
    MON_C6,
    MON_PC2,
    MON_PC3,
    MON_PC6,
    MON_PC7,
    MON_TEMP,
    MON_DTS,
    MON_VOLT,
    MON_UVOLT,
    MON_POWER,
    MON_TSTAT,
    MON_TLOG,
    MON_TL_COUNT,
    MON_TMARGIN,
    MON_MC,
    MON_CH,
    MON_SL,
    MON_READ,
    MON_WRITE,
    MON_NVLX_RD,
    MON_NVLX_WR,
    MON_P_CTEMP,
    MON_P_MTEMP,
    MON_P_POWER,
    MON_P_12PWR,
    MON_P_1_2PWR,
};
static_assert(MON_P_1_2PWR + 1 == MON_HDR_COLUMNS, "one name per column");
