// Row values and their layout by the column plan.
#include "monrow.h"

#include "moncell.h"

namespace {

// Columns outside the table are ignored by every setter and read as unset by has().
bool inTable(int column) { return column >= 0 && column < MON_HDR_COLUMNS; }

}  // namespace

// Only the set bit is cleared; the old text stays in m_text but is not shown until a new value is
// set.
void MonRow::setEmpty(int column) {
    if (inTable(column)) m_set.reset(column);
}

void MonRow::setText(int column, const std::string& text) {
    if (!inTable(column)) return;
    m_text[column] = text;
    m_set.set(column);
}

void MonRow::setNumber(int column, long long value) { setText(column, std::to_string(value)); }

void MonRow::setHex(int column, uint32_t bits) { setText(column, monHexText(bits)); }

// A value monDoubleText rejects (not finite, or a 0 in a persistent-memory column) clears any
// earlier value of the cell.
void MonRow::setDouble(int column, double value) {
    std::string text;
    if (monDoubleText(column, value, &text))
        setText(column, text);
    else
        setEmpty(column);
}

bool MonRow::has(int column) const { return inTable(column) && m_set.test(column); }

// Cells follow the plan, not the row's set bits: a set column that is not in cells is never
// printed, and a missing value prints the empty text right-aligned.
std::string MonRow::text(const std::vector<MonPlanCell>& cells, const std::string& empty) const {
    std::string line;
    for (const MonPlanCell& cell : cells) {
        if (has(cell.column))
            line += monCell(m_text[cell.column], cell.width, monLeftAligned(cell.column));
        else
            line += monCell(empty, cell.width, false);
    }
    return line;
}
