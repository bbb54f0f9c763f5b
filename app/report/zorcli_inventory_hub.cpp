// The inventory's platform controller hub section (package 0's hub, whatever the package
// count) and its FPGA section.
#include "chipset.h"
#include "report_format.h"
#include "systemstats.h"
#include "zorcli.h"

using report::decimal;
using report::fixed;
using report::hexDigits;
using report::valueLine;

void ZORCli::showPCHSection() {
    Chipset& hub = *model()->getChipset(0);
    logZORMsg(report::banner(" Platform Controller Hub: [PCH] "));
    // The device ID line joins the two IDs as hex digits with a colon, followed by the device name
    // in parentheses.
    logZORMsg(valueLine("PCH Device ID:", hexDigits(hub.getPCH_VID()) + ":" + hexDigits(hub.getPCH_DID()) +
                                              " (" + hub.getPCH_DevName() + ")"));
    logZORMsg(valueLine("PCH Stepping:", decimal(hub.getPCH_SID())));
    logZORMsg(valueLine("PCH Thermal Sensor Enable:", decimal(hub.getPCH_TSEL())));
    // PHL and CTRIP are shown rounded to whole numbers.
    logZORMsg(valueLine("PCH Hot Level (PHL):", fixed(hub.getPCH_PHL(), 0)));
    logZORMsg(valueLine("PCH Catastrophic Trip Point (CTRIP):", fixed(hub.getPCH_CTRIP(), 0)));
    // The raw thermal registers appear only in debug mode; the lines above are always printed.
    if (debugMode) {
        logZORMsg(valueLine("PCH Thermal MSE:", decimal(hub.getPCH_MSE())));
        logZORMsg(valueLine("PCH Thermal Alert LO:", fixed(hub.getPCH_TALV(), 0)));
        logZORMsg(valueLine("PCH Thermal Alert HI:", fixed(hub.getPCH_TAHV(), 0)));
        logZORMsg(valueLine("PCH Thermal TBAR:", report::hex8(hub.getPCH_TBAR())));
        logZORMsg(valueLine("PCH Thermal TBARH:", report::hex8(hub.getPCH_TBARH())));
    }
    logZORMsg("\n");
}

void ZORCli::showFPGASection() {
    logZORMsg(report::banner(" FPGA: "));
    // There is one line for each entry of devices, numbered from 0. Each info array is read at
    // indexes 3 and 4, so it must hold at least five words.
    for (size_t card = 0; card < devices.size(); ++card) {
        const uint32_t* info = devices[card].info;
        logZORMsg(valueLine("FPGA_" + std::to_string(card) + " Device ID:",
                            hexDigits(info[3]) + ":" + hexDigits(info[4])));
    }
    logZORMsg("\n");
}
