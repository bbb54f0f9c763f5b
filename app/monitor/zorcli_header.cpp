// The monitor's column headers, printed from the column plan the rows are built on.
#include <iostream>

#include "monplan.h"
#include "zorcli.h"

namespace {

const char* const kReverse = "\033[7m";
const char* const kBold = "\033[1m";
const char* const kNormal = "\033[0m";

}  // namespace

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
