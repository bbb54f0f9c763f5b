#pragma once
// The FPGA test's power level as a row of the FPGA utility's load-element table.
#include <string>

// (100 - level) / 10, rounded toward zero: a level between two table levels takes the row
// of the higher one (95 is row 0, 55 row 4).
int fpgaLevelRow(int level);
// Whether the row is one of the table's six.
bool fpgaRowValid(int row);
// "ERROR: Invalid FPGA power level index <row as unsigned 32-bit>." without a line end.
std::string fpgaInvalidLevelText(int row);
