// Cell text: padding, and the number formats of the columns.
#include "moncell.h"

#include <cmath>

#include "monhdr.h"
#include "number_format.h"

namespace {

// Flag bits of a column's format: ABSOLUTE writes the value's magnitude, ZERO_EMPTY turns an exact
// zero into an empty cell.
enum : unsigned { ABSOLUTE = 1, ZERO_EMPTY = 2 };

struct DoubleFormat {
    int column;
    int decimals;
    unsigned flags;
};

// Every column that shows a double. Temp and the persistent-memory temperatures also take
// integers, which are written without decimals.
const DoubleFormat kDoubleFormats[] = {
    // clang-format off
    {MON_CFREQ, 0, 0},         {MON_UFREQ, 0, 0},         {MON_UTIL, 2, 0},           {MON_IPC, 2, 0},
    {MON_C0, 2, ABSOLUTE},     {MON_C1, 2, ABSOLUTE},     {MON_C6, 2, ABSOLUTE},      {MON_PC2, 2, ABSOLUTE},
    {MON_PC3, 2, ABSOLUTE},    {MON_PC6, 2, ABSOLUTE},    {MON_PC7, 2, ABSOLUTE},     {MON_TEMP, 1, 0},
    {MON_VOLT, 3, 0},          {MON_UVOLT, 3, 0},         {MON_POWER, 2, 0},          {MON_TMARGIN, 3, 0},
    {MON_READ, 1, 0},          {MON_WRITE, 1, 0},         {MON_NVLX_RD, 1, 0},        {MON_NVLX_WR, 1, 0},
    {MON_P_CTEMP, 1, ZERO_EMPTY}, {MON_P_MTEMP, 1, ZERO_EMPTY}, {MON_P_POWER, 2, ZERO_EMPTY},
    {MON_P_12PWR, 2, ZERO_EMPTY}, {MON_P_1_2PWR, 2, ZERO_EMPTY},
    // clang-format on
};

// A linear search of the table; null for a column it lacks, which monDoubleText then writes with 2
// decimals and no flags.
const DoubleFormat* doubleFormat(int column) {
    for (const DoubleFormat& f : kDoubleFormats)
        if (f.column == column) return &f;
    return nullptr;
}

}  // namespace

// Pads with spaces up to width and never cuts a longer text; every cell ends with a comma, e.g.
// "7" at width 3, right-aligned, becomes "  7,".
std::string monCell(const std::string& text, int width, bool leftAligned) {
    size_t pad = width > 0 && static_cast<size_t>(width) > text.size() ? width - text.size() : 0;
    std::string cell = leftAligned ? text + std::string(pad, ' ') : std::string(pad, ' ') + text;
    cell += ',';
    return cell;
}

bool monLeftAligned(int column) { return column == MON_TIMESTAMP; }

// False, leaving text untouched, for NaN, infinity, or zero in a ZERO_EMPTY column; e.g. MON_C0
// with -12.5 gives "12.50".
bool monDoubleText(int column, double value, std::string* text) {
    const DoubleFormat* format = doubleFormat(column);
    int decimals = format ? format->decimals : 2;
    unsigned flags = format ? format->flags : 0;
    if (!std::isfinite(value) || ((flags & ZERO_EMPTY) && value == 0.0)) return false;
    if (flags & ABSOLUTE) value = std::fabs(value);
    *text = numfmt::fixed(value, decimals);
    return true;
}

std::string monHexText(uint32_t bits) { return "0x" + numfmt::hexDigitsLower(bits); }
