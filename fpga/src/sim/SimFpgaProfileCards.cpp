/*
 * Maps the profile's FPGA cards, at most kSimFpgaMaxCards, onto default cards that idle at the
 * profile's temperature and power; the full-load values are raised when needed, so they never fall
 * below idle.
 */
#include "sim/SimFpgaProfileCards.h"

#include <algorithm>
#include <cmath>

#include "sim/SimFpgaSetting.h"

namespace FpgaZOR {

namespace {
// Rounds to the nearest whole number, with negatives giving 0: 37.6 gives 38, and -3 gives 0.
unsigned wholeNonNegative(double value) { return static_cast<unsigned>(std::lround(std::max(0.0, value))); }
}  // namespace

SimFpgaSetup simFpgaSetupForProfile(const SimProfile& profile) {
    SimFpgaSetup setup;
    for (size_t i = 0; i < profile.fpgaCards.size() && i < kSimFpgaMaxCards; ++i) {
        SimFpgaCard card = defaultSimFpgaCard(static_cast<unsigned>(i));
        card.idleTemp = wholeNonNegative(profile.fpgaCards[i].temperature);
        card.idlePower = wholeNonNegative(profile.fpgaCards[i].power);
        card.fullTemp = std::max(card.fullTemp, card.idleTemp);
        card.fullPower = std::max(card.fullPower, card.idlePower);
        setup.cards.push_back(card);
    }
    return setup;
}

}  // namespace FpgaZOR
