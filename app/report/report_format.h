#pragma once
// The console reports' line layout and number forms: a 36-character label field, one
// blank, the value; section banners of 33 '>' and 33 '<' around a 32-character title;
// hexadecimal in upper case after "0x".
#include <cstdint>
#include <string>

namespace report {

constexpr int kLabelWidth = 36;
constexpr int kTitleWidth = 32;

// label (left-justified in the field, a longer label printed whole), " ", value, "\n".
std::string valueLine(const std::string& label, const std::string& value);
// The label in the field, fill kept, then "\n".
std::string labelLine(const std::string& label);
std::string banner(const std::string& title);

std::string decimal(int64_t value);
std::string decimal(uint64_t value);
inline std::string decimal(int value) { return decimal(int64_t(value)); }
inline std::string decimal(unsigned value) { return decimal(uint64_t(value)); }
// Upper-case hexadecimal digits, no "0x", no fill.
std::string hexDigits(uint64_t value);
// "0x" and the digits without fill.
std::string hex(uint64_t value);
// "0x" and at least 8 or 16 digits, filled with '0' on the left.
std::string hex8(uint64_t value);
std::string hex16(uint64_t value);
// Fixed notation with the given number of decimals (0: no decimal point).
std::string fixed(double value, int decimals);
std::string enabledText(bool on);
std::string yesNo(bool on);

}  // namespace report
