// The FPGA test: every selected card gets the load bitstream and one unpinned worker that
// sets the card's load elements for the FPGA power level and then only waits. The cards
// are unloaded by the run's stop (the flag set here tells it to).
#include <unistd.h>

#include <sstream>
#include <string>

#include "child_output.h"
#include "fpga_level.h"
#include "regbits.h"
#include "zorcli.h"
#include "zorgen.h"

namespace {

const char* const kBitstream = "./fpga.gbs";
// Time the cards get before their run data are shown.
constexpr uint64_t kFpgaSettleMicros = 7000000;

}  // namespace

int ZORGen::runFPGATest() {
    ZORCli& z = *m_zorcli;
    if (!z.fpgaPresent) return 0;
    z.fpgaTestRan = true;
    for (size_t i = 0; i < z.devices.size() && !z.stopRequested; ++i) {
        const unsigned card = static_cast<unsigned>(i);
        if (regbits::bit(z.fpgaMask, i)) {
            z.showRunMessage(
                DEVICE_FPGA, card,
                "[TESTCFG] TestSel=" + std::to_string(z.ft) + " (TDP), PwrLevel=" + std::to_string(z.fp));
            z.LoadGBS(int(card), kBitstream);
            m_workload.launchWorkloadFuncI2(int(card), int(z.fp), FPGATestFunc);
        } else {
            z.showRunMessage(DEVICE_FPGA, card, "[TESTCFG] This FPGA is not selected. Test Skipped.");
            z.showFPGARunStatus(card, "FPGA_TEST_" + std::to_string(z.ft), "Skipped.");
        }
    }
    if (z.runStop.sleepFor(kFpgaSettleMicros)) return 0;  // stopped: nothing left to show
    z.showAllFPGARunData();
    return 0;
}

void ZORGen::stopFPGATest() {
    ZORCli& z = *m_zorcli;
    if (!z.fpgaPresent || !z.fpgaTestRan) return;
    for (size_t i = 0; i < z.devices.size(); ++i) z.StopGBS(int(i));
}

void ZORGen::FPGATestFunc(int device, int level) {
    // In the forked worker: its lines are gathered in its own buffer and written in one call
    // (see child_output.h).
    std::ostringstream out;
    const int row = fpgaLevelRow(level);
    if (!fpgaRowValid(row)) {
        out << fpgaInvalidLevelText(row) << '\n';
        childWrite(out.str());
        return;
    }
    const unsigned* values = FPGAUtil::m_fpgaPwrlvl[row];
    m_zorcli->StartGBS(device, values[0], values[1], values[2], out);
    childWrite(out.str());
    // The card stays loaded while this process lives; the stop kills it.
    for (;;) sleep(1);
}
