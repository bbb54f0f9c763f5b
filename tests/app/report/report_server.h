#pragma once
// A fixed simulated server behind a front-end object, as the reports see it: the model and
// the host facts reach the object through its library seam, the host commands give canned
// answers, the memory totals come from a fixed meminfo text, and the server's persistent
// DIMMs answer from a fixture directory. The report flags are derived from the model as
// the run preparation derives them.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <memory>
#include <string>

#include "capture.h"
#include "cpuutil.h"
#include "memutil.h"
#include "nvdimm_platform.h"
#include "sim/sim_nvdimm.h"
#include "sim/sim_profile_file.h"
#include "sim_system_fixture.h"
#include "zorcli.h"
#include "zorcli_sim_fixture.h"
#include "zorlib.h"

inline std::string reportGoldenDir() { return std::string(ZOR_SOURCE_DIR) + "/tests/app/report/golden/"; }

// A profile file of the golden directory.
inline SimProfile reportProfile(const std::string& file) {
    SimProfile p;
    std::string error;
    EXPECT_TRUE(simLoadProfileFile(reportGoldenDir() + file, simMachineCpus(), &p, &error)) << error;
    return p;
}

// Canned answers of the host commands, by what each command asks for.
inline bool reportHostCommand(const std::string& command, std::string* line) {
    static const struct {
        const char* asks;
        const char* answer;
    } kAnswers[] = {
        // clang-format off
        {"\"NAME=\"", "Varnix Server"},      {"\"VERSION\"", "9.2 (Slate)"},
        {"hostname -I", "10.20.30.40"},      {"uname -r", "6.1.0"},
        {"bios-vendor", "Varno Corp."},      {"bios-version", "SE5C620.86B.02.01.0012"},
        {"bios-release-date", "03/15/2026"},
        // clang-format on
    };
    for (const auto& a : kAnswers)
        if (command.find(a.asks) != std::string::npos) return (*line = a.answer), true;
    return false;
}

class ReportServer {
public:
    explicit ReportServer(const SimProfile& profile)
        : sys(profile), dimms(profile, nullptr, &sys.server.faults()), cli(simFpgaLayer(profile)) {
        EXPECT_TRUE(dimms.install(sys.root.at("nd")));
        nvdimm::setRoots(dimms.sysfsRoot(), dimms.devRoot());
        nvdimm::setIoctl(
            [this](int fd, unsigned long request, void* arg) { return dimms.ioctl(fd, request, arg); });
        sys.root.text("meminfo", "MemTotal:       65700000 kB\nMemFree:        61234567 kB\n");

        lib.setSources(sys.access(), reportHostCommand);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ready = lib.Initialize(false, true);
        startup = capturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ready) << startup;
        if (!ready) return;
        SystemStats* model = lib.GetSystemStats();
        for (unsigned pkg = 0; pkg < model->packageCount(); ++pkg)
            model->memStats(pkg)->setMeminfoPath(sys.root.at("meminfo"));

        cli.setLibrary(&lib);
        CPUUtil* first = model->cpuStats(0);
        cli.socketCount = model->packageCount();
        cli.supportedGen =
            first->isCVT() || first->isUMB() || first->isFMT() || first->isNDL() || first->isQRV();
        cli.ndlOrQrv = first->isNDL() || first->isQRV();
        cli.fpgaPresent = first->isCVT_FPGA();
        if (cli.fpgaPresent) {
            testing::internal::CaptureStdout();
            if (cli.LoadDriver() == 0) cli.InitFPGA();
            startup += capturedStdout();
        }
    }
    ~ReportServer() {
        nvdimm::setIoctl(nullptr);
        nvdimm::setRoots("", "");
    }

    template <class Report>
    std::string capture(Report report) {
        testing::internal::CaptureStdout();
        report();
        return capturedStdout();
    }
    std::string inventory() {
        return capture([this] { cli.showHWInfo(); });
    }

    SimSystem sys;
    SimNvdimm dimms;
    CZORLib lib;
    ZORCli cli;
    bool ready = false;
    std::string startup;  // what the model printed while it was built
};
