#pragma once
// A front end on a simulated server of its own: a library facade built from the server
// (hardware model, fixed host facts), the server's FPGA cards behind the FPGA utility, and a
// settings object pointed at both, so one test program can run the front end on every
// simulated profile. The facade is initialised the way the program does it; init() and
// quit() are left to the test.
#include <memory>
#include <string>

#include "FpgaZORImpl.h"
#include "sim/SimFpgaPlatform.h"
#include "sim/SimFpgaProfileCards.h"
#include "sim_system_fixture.h"
#include "zorcli.h"
#include "zorlib.h"

// Host facts: the first line of every command is a fixed text naming the command.
inline bool simHostCommand(const std::string& command, std::string* line) {
    *line = "host:" + command.substr(0, command.find(' '));
    return true;
}

// The FPGA device layer over simulated cards, for a settings object's FPGA utility.
inline FPGAUtil::LayerFactory simFpgaLayer(std::shared_ptr<FpgaZOR::SimFpgaPlatform> cards) {
    return
        [cards] { return std::shared_ptr<FpgaZOR::IFpgaZOR>(std::make_shared<FpgaZOR::FpgaZORImpl>(cards)); };
}

// The cards a server profile lists.
inline FPGAUtil::LayerFactory simFpgaLayer(const SimProfile& profile) {
    return simFpgaLayer(std::make_shared<FpgaZOR::SimFpgaPlatform>(FpgaZOR::simFpgaSetupForProfile(profile)));
}

class SimFrontEnd {
public:
    explicit SimFrontEnd(const std::string& profile) : SimFrontEnd(simSystemProfile(profile)) {}
    explicit SimFrontEnd(const SimProfile& profile)
        : SimFrontEnd(profile, FpgaZOR::simFpgaSetupForProfile(profile)) {}
    SimFrontEnd(const SimProfile& profile, const FpgaZOR::SimFpgaSetup& cards)
        : sys(profile), fpga(std::make_shared<FpgaZOR::SimFpgaPlatform>(cards)), cli(simFpgaLayer(fpga)) {
        lib.setSources(sys.access(), simHostCommand);
        initialized = lib.Initialize(true, false);
        cli.toolName = "ZOR";
        cli.setLibrary(&lib);
        // Sleeps of the run (init's pauses, the snapshots' seconds) pass 1000 times faster.
        cli.runStop.setClockScale(0.001);
    }
    SimFrontEnd(const SimFrontEnd&) = delete;
    SimFrontEnd& operator=(const SimFrontEnd&) = delete;

    SimServer& server() { return sys.server; }
    SystemStats* model() { return lib.GetSystemStats(); }

    SimSystem sys;
    CZORLib lib;
    std::shared_ptr<FpgaZOR::SimFpgaPlatform> fpga;
    ZORCli cli;
    bool initialized = false;
};
