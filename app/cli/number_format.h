#pragma once
// The front end's number texts, for every folder: decimal, hexadecimal (upper case unless
// named lower, with or without "0x" and fill) and fixed notation.
#include <cstdint>
#include <string>

namespace numfmt {

std::string decimal(int64_t value);
std::string decimal(uint64_t value);
inline std::string decimal(int value) { return decimal(int64_t(value)); }
inline std::string decimal(unsigned value) { return decimal(uint64_t(value)); }
// Upper-case hexadecimal digits, no "0x", no fill.
std::string hexDigits(uint64_t value);
// The same in lower case.
std::string hexDigitsLower(uint64_t value);
// "0x" and the digits without fill.
std::string hex(uint64_t value);
// "0x" and at least 8 or 16 digits, filled with '0' on the left.
std::string hex8(uint64_t value);
std::string hex16(uint64_t value);
// The same in lower case, as the hardware access names registers.
std::string hex8Lower(uint64_t value);
std::string hex16Lower(uint64_t value);
// Fixed notation with the given number of decimals (0: no decimal point), however long.
std::string fixed(double value, int decimals);

}  // namespace numfmt
