#pragma once
// The simulated FPGA cards chosen by a short text (the build reads it from ZOR_SIM_FPGA):
// comma-separated words, in any order:
//   N          number of cards, 0 to 8 (default 1)
//   nodriver   the driver module cannot be inserted
//   loaded     the driver module is loaded already
//   refuse=I   card I refuses every bitstream
// An empty text means one card, driver not loaded. Without the variable, the cards are
// those of the simulated server's profile (SimFpgaProfileCards.h).
#include <string>

#include "sim/SimFpgaCard.h"

namespace FpgaZOR {

constexpr unsigned kSimFpgaMaxCards = 8;

// False for a word it does not know, with the reason in *error when given; *setup is then
// left unchanged.
bool parseSimFpgaSetting(const std::string& text, SimFpgaSetup* setup, std::string* error = nullptr);

}  // namespace FpgaZOR
