#pragma once
// One monitor column: its label and its cell width. The table of them is built at
// compile time so that no start-up order can find it empty.
#include <cstdint>

struct MonHdrEntry {
    const char* name;
    int32_t width;
};

constexpr int MON_HDR_COLUMNS = 38;
