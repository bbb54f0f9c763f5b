/*
 * Parses the comma-separated card setting into a fresh setup. Refusals are collected while reading
 * and applied only once the card count is known, so words may come in any order. The caller's
 * setup is written only when every word is accepted.
 */
#include "sim/SimFpgaSetting.h"

#include <cstdlib>
#include <sstream>

namespace FpgaZOR {

namespace {

// Accepts one or two decimal digits no greater than limit, so atoi cannot overflow: "09" gives 9,
// and "123" is refused.
bool parseIndex(const std::string& text, unsigned limit, unsigned* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 2)
        return false;
    *value = static_cast<unsigned>(std::atoi(text.c_str()));
    return *value <= limit;
}

}  // namespace

bool parseSimFpgaSetting(const std::string& text, SimFpgaSetup* setup, std::string* error) {
    auto refuse = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    SimFpgaSetup parsed;
    unsigned cards = 1;
    std::vector<unsigned> refusing;
    std::istringstream words(text);
    std::string word;
    while (std::getline(words, word, ',')) {
        unsigned value = 0;
        // Empty pieces, from an empty text or doubled commas, are skipped, so an empty text keeps
        // the default of one card.
        if (word.empty()) continue;
        if (word == "nodriver")
            parsed.driverPresent = false;
        else if (word == "loaded")
            parsed.driverLoaded = true;
        else if (word.compare(0, 7, "refuse=") == 0 &&
                 parseIndex(word.substr(7), kSimFpgaMaxCards - 1, &value))
            refusing.push_back(value);
        else if (parseIndex(word, kSimFpgaMaxCards, &value))
            cards = value;
        else
            return refuse("unknown word '" + word + "' (a card count 0 to 8, nodriver, loaded or refuse=I)");
    }
    for (unsigned i = 0; i < cards; ++i) parsed.cards.push_back(defaultSimFpgaCard(i));
    for (unsigned index : refusing) {
        // Checked only after parsing, since a later word may still raise the count: refuse=5 with
        // 3 cards fails here.
        if (index >= cards)
            return refuse("refuse=" + std::to_string(index) + " names no card of " + std::to_string(cards));
        parsed.cards[index].refusesBitstream = true;
    }
    *setup = parsed;
    return true;
}

}  // namespace FpgaZOR
