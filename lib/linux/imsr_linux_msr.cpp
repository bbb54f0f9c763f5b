// MSR access: one file per processor, 8 bytes at the register number as offset.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "linux/imsr_linux.h"

using accessreport::Step;

int LinuxMSR::msrDescriptor(Direction dir, unsigned cpu, unsigned msr) {
    // A stray processor number (a -1 among them) must not grow the table to its size.
    if (cpu >= processorCount) {
        report.msr(dir, Step::Open, cpu, msr, ENXIO, debug);
        return -1;
    }
    std::lock_guard<std::mutex> guard(tableLock);
    if (cpu >= msrFds.size()) msrFds.resize(cpu + 1, -1);
    if (msrFds[cpu] < 0) {
        char path[50];
        snprintf(path, sizeof path, "/dev/cpu/%d/msr", cpu);
        // Stays -1 on failure, so the next access tries again.
        msrFds[cpu] = open((root + path).c_str(), O_RDWR | O_CLOEXEC);
        if (msrFds[cpu] < 0) report.msr(dir, Step::Open, cpu, msr, errno, debug);
    }
    return msrFds[cpu];
}

bool LinuxMSR::msrTransfer(Direction dir, unsigned cpu, unsigned msr, unsigned* value) {
    int fd = msrDescriptor(dir, cpu, msr);
    if (fd < 0) return false;
    uint64_t word;
    ssize_t n;
    if (dir == Direction::Read) {
        n = pread(fd, &word, sizeof word, msr);
    } else {
        word = (static_cast<uint64_t>(value[1]) << 32) | value[0];
        n = pwrite(fd, &word, sizeof word, msr);
    }
    if (n != static_cast<ssize_t>(sizeof word)) {
        report.msr(dir, Step::Transfer, cpu, msr, n >= 0 ? EIO : errno, debug);
        return false;
    }
    if (dir == Direction::Read) {
        value[0] = static_cast<unsigned>(word);
        value[1] = static_cast<unsigned>(word >> 32);
    }
    report.msrWorked(dir, cpu, msr);
    return true;
}

bool LinuxMSR::read(unsigned cpu, unsigned msr, unsigned* value) {
    return msrTransfer(Direction::Read, cpu, msr, value);
}

bool LinuxMSR::write(unsigned cpu, unsigned msr, unsigned* value) {
    return msrTransfer(Direction::Write, cpu, msr, value);
}
