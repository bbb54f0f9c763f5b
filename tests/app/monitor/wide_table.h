#pragma once
// The column table as the wide format has it (every width 3 more), for the time of a
// test; the table is process-wide, so it is put back afterwards.
#include "zorcli.h"

class WideTable {
public:
    WideTable() {
        for (int c = 0; c < MON_HDR_COLUMNS; ++c) ZORCli::m_monHdr[c].width += 3;
    }
    ~WideTable() {
        for (int c = 0; c < MON_HDR_COLUMNS; ++c) ZORCli::m_monHdr[c].width -= 3;
    }
    WideTable(const WideTable&) = delete;
    WideTable& operator=(const WideTable&) = delete;
};
