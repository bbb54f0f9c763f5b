// The simulated server's register file needs no driver.
#include "msr_driver.h"

void platformLoadMsrDriver(char* const*) {}
