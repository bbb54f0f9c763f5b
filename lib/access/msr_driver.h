#pragma once
// The door that makes the MSR driver present before the hardware model is built.
// Real side: starts the module loader given by loaderArgs (path, arguments, null pointer)
// when the driver's first device file cannot be opened, and waits a bounded time for it.
// Simulated side: there is nothing to load.
void platformLoadMsrDriver(char* const* loaderArgs);
