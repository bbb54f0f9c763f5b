// Configuration, error and status lines about one device, through the message channel.
// Kept off the console and the log with -q, and when the monitor redraws the screen.
#include "run_line_format.h"
#include "zorcli.h"

namespace {

bool runLinesSuppressed(const ZORCli& z) { return z.quietMode || (z.zormon && z.screenMode); }

}  // namespace

void ZORCli::showRunMessage(DEVICE_TYPE dev, unsigned n, std::string text) {
    if (runLinesSuppressed(*this)) return;
    logZORMsg(runline::devicePrefix(dev) + "_" + std::to_string(n) + ": " + text + "\n");
}

void ZORCli::showCPURunStatus(unsigned n, std::string, std::string status) {
    showRunMessage(DEVICE_CPU, n, status);
}

void ZORCli::showMEMRunStatus(unsigned n, std::string, std::string status) {
    showRunMessage(DEVICE_MEM, n, status);
}

void ZORCli::showFPGARunStatus(unsigned n, std::string, std::string status) {
    showRunMessage(DEVICE_FPGA, n, status);
}
