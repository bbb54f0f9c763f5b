// The monitor column table: labels never change; the widths grow by 3 once in the
// wide format. Constant-initialised, so it is complete before any constructor runs.
#include "zorcli.h"

MonHdrEntry ZORCli::m_monHdr[MON_HDR_COLUMNS] = {
    // clang-format off
    {"Timestamp", 24}, {"TSDLT", 6},   {"Index", 6},   {"Device", 6},  {"Cor", 3},
    {"Thr", 3},        {"CFreq", 5},   {"UFreq", 5},   {"Util", 6},    {"IPC", 4},
    {"C0", 6},         {"C1", 6},      {"C6", 6},      {"PC2", 6},     {"PC3", 6},
    {"PC6", 6},        {"PC7", 6},     {"Temp", 5},    {"DTS", 3},     {"Volt", 5},
    {"UVolt", 5},      {"Power", 6},   {"TStat", 5},   {"TLog", 4},    {"#TL", 3},
    {"TMargin", 7},    {"MC", 2},      {"Ch", 2},      {"Sl", 2},      {"Read", 8},
    {"Write", 8},      {"NVLX-Rd", 8}, {"NVLX-Wr", 8}, {"P-CTemp", 7}, {"P-MTemp", 7},
    {"P-Power", 7},    {"P-12Pwr", 7}, {"P-1.2Pwr", 8},
    // clang-format on
};
