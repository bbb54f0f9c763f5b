#pragma once
// The values of one monitor row (narrow) or of one group of a wide line, by column. A row
// knows nothing of which cells it shows: the column plan lays it out, so every cell of
// the plan appears, those without a value as the empty text, and a value for a column
// the plan does not show is never printed.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "monhdr.h"
#include "monplan.h"

class MonRow {
public:
    void reset() { m_set.reset(); }
    void setEmpty(int column);
    // The text as given (Timestamp, Device).
    void setText(int column, const std::string& text);
    void setNumber(int column, long long value);
    void setHex(int column, uint32_t bits);
    // In the column's format; stays empty when not finite, and for a 0 in the
    // persistent-memory columns.
    void setDouble(int column, double value);
    bool has(int column) const;

    // The cells in the plan's order, each padded to the plan's width and followed by ",".
    std::string text(const std::vector<MonPlanCell>& cells, const std::string& empty) const;

private:
    std::array<std::string, MON_HDR_COLUMNS> m_text;
    std::bitset<MON_HDR_COLUMNS> m_set;
};
