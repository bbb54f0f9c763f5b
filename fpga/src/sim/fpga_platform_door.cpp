// The simulated build puts simulated cards behind the FPGA device layer, chosen by
// ZOR_SIM_FPGA (see SimFpgaSetting.h), or else those of the simulated server's profile.
#include <cstdlib>

#include "sim/SimFpgaPlatform.h"
#include "sim/SimFpgaSetting.h"
#include "sim/SimFpgaProfileCards.h"
#include "sim/sim_profile_catalogue.h"

namespace FpgaZOR {

namespace {

std::shared_ptr<IFpgaPlatform>& simulatedCards() {
    static std::shared_ptr<IFpgaPlatform> cards = [] {
        SimFpgaSetup setup;
        const char* text = std::getenv("ZOR_SIM_FPGA");
        if (!text)
            setup = simFpgaSetupForProfile(simCurrentProfile());
        else if (!parseSimFpgaSetting(text, &setup))
            parseSimFpgaSetting("", &setup);
        return std::make_shared<SimFpgaPlatform>(setup);
    }();
    return cards;
}

// Made before main, so that every load process forked later shares the same cards.
const bool g_cardsMade = (simulatedCards(), true);

}  // namespace

std::shared_ptr<IFpgaPlatform> IFpgaPlatform::createInstance() { return simulatedCards(); }

}  // namespace FpgaZOR
