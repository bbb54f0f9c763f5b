// The hub row (the chipset of package 0, once per sample whatever the package count) and
// one row per selected FPGA card.
#include "chipset.h"
#include "regbits.h"
#include "systemstats.h"
#include "zorcli.h"
#include "zormon.h"

void ZORMon::runPCHMon() {
    SystemStats* model = m_zorcli->model();
    Chipset* chipset = model ? model->getChipset(0) : nullptr;
    const double temp = chipset ? chipset->getPCH_Temp() : 0;
    beginRow(MonDevice::PCH, -1);
    logTemp(true, temp);
    endRow();
}

void ZORMon::runFPGAMon() {
    ZORCli& z = *m_zorcli;
    for (size_t i = 0; i < z.devices.size(); ++i) {
        if (!regbits::bit(z.monFPGAMask, i)) continue;
        // A failed reading says so on standard output and shows 0 and 0.00.
        unsigned temp = 0, power = 0;
        z.GetZORData(static_cast<int>(i), temp, power);
        beginRow(MonDevice::FPGA, static_cast<int>(i));
        logTemp(true, temp);
        logPower(true, static_cast<double>(power));
        endRow();
    }
}
