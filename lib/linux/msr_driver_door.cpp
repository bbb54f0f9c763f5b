#include "linux/module_loader.h"
#include "msr_driver.h"

namespace {
// Long enough for a module to load on a busy server, short enough not to stall the start.
constexpr int kLoaderWaitMilliseconds = 5000;
}  // namespace

void platformLoadMsrDriver(char* const* loaderArgs) {
    ModuleLoader::ensure("/dev/cpu/0/msr", loaderArgs, kLoaderWaitMilliseconds);
}
