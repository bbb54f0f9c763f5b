// Small helpers of the front end: a stoppable millisecond sleep, blank trimming and masks.
#include "zorcli.h"

// The milliseconds are widened to 64 bits before the multiply by 1000, so a large count cannot
// wrap in 32-bit unsigned arithmetic.
void ZORCli::msleep(unsigned ms) { runStop.sleepFor(uint64_t{ms} * 1000); }

// Trims only the space character, not tabs; an all-space text becomes empty.
void ZORCli::trim(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail is cut first, so `first` still points at the same character when the head is cut.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

std::string ZORCli::delExtraSpaces(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A space is dropped after another space or at the start, so "  a   b " becomes "a b".
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Sets the low n bits, so n = 3 gives 0x7; n of 64 or more gives all ones, because a shift by 64
// is undefined.
uint64_t ZORCli::bitPosVal(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }
