#pragma once
// Whole numbers as the simulated server's inputs write them (profile files, fault words):
// every character of the word is a digit of the number, so a sign, a space or trailing junk
// is refused, and so is a number beyond what it names, never cut down to a field's width.
#include <cstdint>
#include <string>

enum class SimDigits {
    Decimal,       // 0-9 only
    Hex,           // hex digits, after an optional 0x
    DecimalOrHex,  // decimal, or hex after 0x
};

// The number `word` writes, from 0 to `max`; leading zeros are digits like any other.
bool simReadNumber(const std::string& word, SimDigits digits, uint64_t max, uint64_t* out);
