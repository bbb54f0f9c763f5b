#pragma once
// Makes a kernel driver present: when its device file cannot be opened, runs a loader
// program in a child process with an empty environment and waits for it, up to a bound,
// so that the caller does not touch the driver's files before they exist.

class ModuleLoader {
public:
    enum class Result {
        Present,   // the device file opened: nothing was started
        Ran,       // the loader ran and ended within the bound (whatever its status)
        TimedOut,  // the loader still ran when the bound passed; it is left to finish
        ForkFailed,
    };

    // args: the loader's path as argument zero, its arguments, a null pointer.
    static Result ensure(const char* devicePath, char* const* args, int waitMilliseconds);
};
