#pragma once
// A whole simulated server for the system model builder: the profile is the process's
// (so the identification and affinity doors answer for it), its register file sits behind
// the access objects the model makes, and the persistent-memory roots point at a fixture
// directory (empty unless a test fills it).
#include <memory>
#include <string>

#include "fixture_root.h"
#include "imsr.h"
#include "nvdimm_platform.h"
#include "sim/sim_msr.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_choice.h"
#include "sim/sim_server.h"
#include "systemstats.h"

inline SimProfile simSystemProfile(const std::string& name) {
    SimProfile p;
    simBuiltinProfile(name, simMachineCpus(), &p);
    return p;
}

class SimSystem {
public:
    explicit SimSystem(const SimProfile& p) : identity(p), server(p, "") {
        nvdimm::setRoots(root.at("sys/"), root.at("dev/"));
    }
    ~SimSystem() { nvdimm::setRoots("", ""); }
    SimSystem(const SimSystem&) = delete;
    SimSystem& operator=(const SimSystem&) = delete;

    SystemStats::AccessFactory access() {
        return [this] { return new SimMSR(server); };
    }
    std::unique_ptr<SystemStats> model() { return std::unique_ptr<SystemStats>(new SystemStats(access())); }

    SimProfileOverride identity;
    SimServer server;
    FixtureRoot root;
};

// A hardware access that cannot be initialised, with the reason it gives.
class FailingAccess : public IMSR {
public:
    explicit FailingAccess(const std::string& reason) { errorText = reason; }
    bool initialize() override { return false; }
    bool read(unsigned, unsigned, unsigned*) override { return false; }
    bool write(unsigned, unsigned, unsigned*) override { return false; }
    bool readPci(int, _READ_PCI_INBUFFER*, unsigned*) override { return false; }
    bool writePci(int, _WRITE_PCI_INBUFFER*) override { return false; }
    bool readMemory(unsigned*, int, int, int, int, int, unsigned*) override { return false; }
    bool readMemory(unsigned*, int, unsigned*) override { return false; }
    bool readIoMemory(unsigned*, int, int, int, int, int, unsigned*) override { return false; }
    bool writeMemory(unsigned*, int, int, int, int, int, unsigned*) override { return false; }
    bool writeMemory(unsigned*, int, unsigned*) override { return false; }
    bool writeIoMemory(unsigned*, int, int, int, int, int, unsigned*) override { return false; }
    void setDebug(bool) override {}
};
