// The simulated build puts simulated cards behind the FPGA device layer, chosen by
// ZOR_SIM_FPGA (see SimFpgaSetting.h), or else those of the simulated server's profile.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/SimFpgaPlatform.h"
#include "sim/SimFpgaSetting.h"
#include "sim/SimFpgaProfileCards.h"
#include "sim/sim_profile_choice.h"

namespace FpgaZOR {

namespace {

std::shared_ptr<IFpgaPlatform>& simulatedCards() {
    static std::shared_ptr<IFpgaPlatform> cards = [] {
        SimFpgaSetup setup;
        const char* text = std::getenv("ZOR_SIM_FPGA");
        std::string error;
        if (!text) {
            setup = simFpgaSetupForProfile(simCurrentProfile());
        } else if (!parseSimFpgaSetting(text, &setup, &error)) {
            // A mistyped word must not leave a run on cards it did not ask for.
            fprintf(stderr, "simulated FPGA cards: ZOR_SIM_FPGA: %s\n", error.c_str());
            _exit(1);
        }
        return std::make_shared<SimFpgaPlatform>(setup);
    }();
    return cards;
}

// Made before main, so that every load process forked later shares the same cards. Whatever
// this reads (the profile, its catalogue, a profile file's keys, the card setting) is laid out
// by the compiler or built on first use: another file's start-up code may not have run yet,
// in whatever order the linker put the files (tests/cli/link_order_cli_test.cpp).
const bool g_cardsMade = (simulatedCards(), true);

}  // namespace

std::shared_ptr<IFpgaPlatform> IFpgaPlatform::createInstance() { return simulatedCards(); }

}  // namespace FpgaZOR
