/*
 * Builds the front end's number texts with snprintf, using the <cinttypes> format macros so 64-bit
 * values print the same on every platform. The padded hex forms share one helper, and fixed()
 * sizes its buffer before writing.
 */
#include "number_format.h"

#include <cinttypes>
#include <cstdio>

namespace numfmt {

namespace {

// "%0*" takes the minimum width from digits, so hex8(0x1F) is "0x0000001F". A wider value is not
// cut, and 24 bytes hold "0x", 16 digits and the terminator.
std::string hexFilled(uint64_t value, int digits, bool lower = false) {
    char text[24];
    snprintf(text, sizeof text, lower ? "0x%0*" PRIx64 : "0x%0*" PRIX64, digits, value);
    return text;
}

}  // namespace

std::string decimal(int64_t value) { return std::to_string(value); }

std::string decimal(uint64_t value) { return std::to_string(value); }

std::string hexDigits(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "%" PRIX64, value);
    return text;
}

std::string hexDigitsLower(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

std::string hex(uint64_t value) { return "0x" + hexDigits(value); }

std::string hex8(uint64_t value) { return hexFilled(value, 8); }

std::string hex16(uint64_t value) { return hexFilled(value, 16); }

std::string hex8Lower(uint64_t value) { return hexFilled(value, 8, true); }

std::string hex16Lower(uint64_t value) { return hexFilled(value, 16, true); }

std::string fixed(double value, int decimals) {
    // Sized first: a huge value in fixed notation has hundreds of digits.
    int length = snprintf(nullptr, 0, "%.*f", decimals, value);
    // snprintf gives a negative length only on an encoding error, which becomes an empty text.
    if (length < 0) return "";
    // The extra byte takes the terminator snprintf writes, and the resize drops it: fixed(3.14159,
    // 2) measures 4, writes "3.14" into 5 bytes and returns 4 characters.
    std::string text(size_t(length) + 1, '\0');
    snprintf(&text[0], text.size(), "%.*f", decimals, value);
    text.resize(size_t(length));
    return text;
}

}  // namespace numfmt
