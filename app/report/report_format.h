#pragma once
// The console reports' line layout and number forms: a 36-character label field, one
// blank, the value; section banners of 33 '>' and 33 '<' around a 32-character title;
// hexadecimal in upper case after "0x".
#include <cstdint>
#include <string>

#include "number_format.h"

namespace report {

constexpr int kLabelWidth = 36;
constexpr int kTitleWidth = 32;

// label (left-justified in the field, a longer label printed whole), " ", value, "\n".
std::string valueLine(const std::string& label, const std::string& value);
// The label in the field, fill kept, then "\n".
std::string labelLine(const std::string& label);
std::string banner(const std::string& title);

// The number texts are the front end's own.
using numfmt::decimal;
using numfmt::fixed;
using numfmt::hex;
using numfmt::hex16;
using numfmt::hex8;
using numfmt::hexDigits;

std::string enabledText(bool on);
std::string yesNo(bool on);

}  // namespace report
