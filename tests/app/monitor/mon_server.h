#pragma once
// A prepared front end on a fixed simulated server of its own, for the monitor's rows: the
// server's persistent DIMMs answer through a fixture directory, its FPGA cards follow the
// profile, its busy share and its clock are scripted (so every figure is exact: nothing follows
// the real clock or whatever else runs on the machine), the run is prepared (init) and the
// monitor log (CSV unless asked otherwise) is written to a scratch directory the test reads
// back. Nothing goes to the console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FpgaZORImpl.h"
#include "fixture_root.h"
#include "capture.h"
#include "nvdimm_platform.h"
#include "sim/SimFpgaPlatform.h"
#include "sim/SimFpgaProfileCards.h"
#include "sim/sim_cpu_live.h"
#include "sim/sim_memory.h"
#include "sim/sim_nvdimm.h"
#include "sim/sim_profile_file.h"
#include "sim_system_fixture.h"
#include "zorcli.h"
#include "zorcli_sim_fixture.h"
#include "zorlib.h"
#include "zormon.h"

// A profile file of the report goldens (servers with persistent DIMMs and FPGA cards).
inline SimProfile monProfileFile(const std::string& file) {
    SimProfile p;
    std::string error;
    EXPECT_TRUE(simLoadProfileFile(std::string(ZOR_SOURCE_DIR) + "/tests/app/report/golden/" + file,
                                   simMachineCpus(), &p, &error))
        << error;
    return p;
}

// A built-in profile in a fixed shape.
inline SimProfile monProfile(const char* name, unsigned packages, unsigned cores, unsigned threads) {
    SimProfile p = simSystemProfile(name);
    p.adaptive = false;
    p.packages = packages;
    p.coresPerPackage = cores;
    p.threadsPerCore = threads;
    return p;
}

struct MonSettings {
    uint32_t filter = 0x1f;
    uint32_t detail = 0;
    bool wide = false;
    bool timestamp = false;
};

class MonServer {
public:
    explicit MonServer(const SimProfile& profile)
        : sys(profile),
          dimms(profile, SimMemory::of(sys.server), &sys.server.faults()),
          fpga(std::make_shared<FpgaZOR::SimFpgaPlatform>(FpgaZOR::simFpgaSetupForProfile(profile))),
          cli([this] {
              return std::shared_ptr<FpgaZOR::IFpgaZOR>(std::make_shared<FpgaZOR::FpgaZORImpl>(fpga));
          }) {
        EXPECT_TRUE(dimms.install(sys.root.at("nd")));
        nvdimm::setRoots(dimms.sysfsRoot(), dimms.devRoot());
        nvdimm::setIoctl(
            [this](int fd, unsigned long request, void* arg) { return dimms.ioctl(fd, request, arg); });

        live = SimCpuLive::of(sys.server);
        memory = SimMemory::of(sys.server);
        // The time-stamp counter runs at the base frequency, as on the real parts.
        live->scriptClock(profile.baseRatio * SimCpuLive::kReferenceHz);
        live->start();
        scriptBusy([](unsigned) { return 0.0; });

        lib.setSources(sys.access(), simHostCommand);
        testing::internal::CaptureStdout();
        ready = lib.Initialize(true, false);
        cli.toolName = "ZOR";
        cli.setLibrary(&lib);
        cli.runStop.setClockScale(0);
        cli.logEnabled = true;
        cli.logDir = tmp.path();
        cli.logName = "r";
        cli.csvEnabled = true;
        ready = ready && cli.createLogDir() == 0 && cli.createLogFiles() == 0 && cli.init();
        startup = capturedStdout();
        EXPECT_TRUE(ready) << startup;
        monitor.reset(new ZORMon(&cli));
    }
    ~MonServer() {
        if (ready) cli.quit();
        nvdimm::setIoctl(nullptr);
    }
    MonServer(const MonServer&) = delete;
    MonServer& operator=(const MonServer&) = delete;

    // Busy share per OS processor, for the processors and the memory traffic alike.
    void scriptBusy(std::function<double(unsigned)> share) {
        live->setBusyShare(share);
        if (memory) memory->setBusyShare(share);
    }

    void apply(const MonSettings& s) {
        cli.filterMask = s.filter;
        cli.longLevel = s.detail;
        cli.wideFormat = s.wide;
        cli.timestamp = s.timestamp;
    }

    // The scripted clock moved on by `seconds`, then one sample; the lines it wrote.
    std::vector<std::string> sampleLines(double seconds = 1.0) {
        live->advanceClock(seconds);
        monitor->sample(cli.timestamp ? ZORMon::timestampText() : std::string());
        std::string text = unread();
        std::vector<std::string> out;
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
        }
        return out;
    }

    // Everything the monitor log holds (it is written unbuffered).
    std::string log() { return readFile(logPath()); }
    // What the log gained since the last call.
    std::string unread() {
        std::ifstream in(logPath(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(readUpTo));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        readUpTo += text.size();
        return text;
    }
    std::string logPath() { return tmp / (cli.csvEnabled ? "r_zormon.csv" : "r_zormon.txt"); }

    FixtureRoot tmp;
    SimSystem sys;
    SimNvdimm dimms;
    std::shared_ptr<FpgaZOR::SimFpgaPlatform> fpga;
    CZORLib lib;
    ZORCli cli;
    std::shared_ptr<SimCpuLive> live;
    std::shared_ptr<SimMemory> memory;
    std::unique_ptr<ZORMon> monitor;
    bool ready = false;
    std::string startup;
    size_t readUpTo = 0;
};
