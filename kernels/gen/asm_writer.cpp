/*
 * Formats a value as lowercase hexadecimal with a 0x prefix for assembly text.
 */
#include "asm_writer.h"

#include <cstdio>

std::string hex(unsigned long long value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", value);
    return buf;
}
