#pragma once
// The simulated FPGA cards that a server profile lists. Kept apart from SimFpgaCard.h: the
// profile has a card record of its own name.
#include <vector>

#include "sim/SimFpgaCard.h"
#include "sim/sim_profile.h"

namespace FpgaZOR {

// At most kSimFpgaMaxCards of the profile's cards, idle at the profile's temperature and
// power; driver not loaded.
SimFpgaSetup simFpgaSetupForProfile(const SimProfile& profile);

}  // namespace FpgaZOR
