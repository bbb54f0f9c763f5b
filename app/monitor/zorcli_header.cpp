// The monitor's column headers, printed from the column plan the rows are built on.
#include <iostream>

#include "console_attributes.h"
#include "monplan.h"
#include "zorcli.h"

// In screen mode the narrow header is drawn in reverse bold video. The attribute
// sequences go to the console only: they would be noise in the logs.
void ZORCli::showHeader() {
    showScreenModeHeader();
    if (screenMode) std::cout << kReverse << kBold << std::flush;
    logZORMonHeader(MonPlan(*this, false).header() + "\n");
    if (screenMode) std::cout << kNormal << std::flush;
}

void ZORCli::showWideHeader() {
    showScreenModeHeader();
    logZORMonHeader(MonPlan(*this, true).header() + "\n");
    if (screenMode) std::cout << kNormal << std::flush;
}
