/*
 * Maps an FPGA power level to its table row (100 is 0, 50 is 5), checks that row, and formats the
 * refusal.
 */
#include "fpga_level.h"

#include <cstdint>

int fpgaLevelRow(int level) { return (100 - level) / 10; }

bool fpgaRowValid(int row) { return row >= 0 && row <= 5; }

std::string fpgaInvalidLevelText(int row) {
    return "ERROR: Invalid FPGA power level index " + std::to_string(static_cast<uint32_t>(row)) + ".";
}
