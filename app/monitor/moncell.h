#pragma once
// How one monitor cell reads: a text padded to its field and followed by the separator,
// and the text of each kind of value by the column it is shown in.
#include <cstdint>
#include <string>

// The text padded with blanks to width (left- or right-aligned), then ",". A longer text
// is kept whole and widens the cell.
std::string monCell(const std::string& text, int width, bool leftAligned);

// Whether the column's text is left-aligned in its cells (rows; headers differ for Device).
bool monLeftAligned(int column);

// The text of a double in the column's format (its decimals; C-states without sign).
// False when the cell is to stay empty: a value that is not finite, and a 0 in the
// persistent-memory columns.
bool monDoubleText(int column, double value, std::string* text);

// "0x" and the lower-case hexadecimal digits, without leading zeros.
std::string monHexText(uint32_t bits);
