#include "sim/sim_number.h"

#include <limits>

namespace {

// The digit's value in `base`, or `base` when it is none.
unsigned digitValue(char c, unsigned base) {
    unsigned v = base;
    if (c >= '0' && c <= '9')
        v = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
        v = unsigned(c - 'a') + 10;
    else if (c >= 'A' && c <= 'F')
        v = unsigned(c - 'A') + 10;
    return v < base ? v : base;
}

}  // namespace

// Digit by digit rather than through the C library, whose readers take a sign, white space
// and (in base 16) a second 0x, and wrap a negative number round.
bool simReadNumber(const std::string& word, SimDigits digits, uint64_t max, uint64_t* out) {
    const bool prefixed = word.size() > 1 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const bool hex = digits == SimDigits::Hex || (digits == SimDigits::DecimalOrHex && prefixed);
    const size_t first = hex && prefixed ? 2 : 0;
    const unsigned base = hex ? 16 : 10;
    if (word.size() == first) return false;
    uint64_t value = 0;
    for (size_t i = first; i < word.size(); ++i) {
        const unsigned d = digitValue(word[i], base);
        if (d == base || value > (std::numeric_limits<uint64_t>::max() - d) / base) return false;
        value = value * base + d;
    }
    if (value > max) return false;
    *out = value;
    return true;
}
