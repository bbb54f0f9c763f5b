// MSR access: one file per processor, 8 bytes at the register number as offset.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "linux/imsr_linux.h"

int LinuxMSR::msrDescriptor(unsigned cpu) {
    // A stray processor number (a -1 among them) must not grow the table to its size.
    if (cpu >= processorCount) {
        errno = ENXIO;
        perror("msr: open error");
        return -1;
    }
    std::lock_guard<std::mutex> guard(tableLock);
    if (cpu >= msrFds.size()) msrFds.resize(cpu + 1, -1);
    if (msrFds[cpu] < 0) {
        char path[50];
        snprintf(path, sizeof path, "/dev/cpu/%d/msr", cpu);
        // Stays -1 on failure, so the next access tries again.
        msrFds[cpu] = open((root + path).c_str(), O_RDWR | O_CLOEXEC);
        if (msrFds[cpu] < 0) perror("msr: open error");
    }
    return msrFds[cpu];
}

bool LinuxMSR::msrTransfer(Direction dir, unsigned cpu, unsigned msr, unsigned* value) {
    int fd = msrDescriptor(cpu);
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
        if (n >= 0) errno = EIO;
        perror(dir == Direction::Read ? "rdmsr: read error" : "wrmsr: write error");
        if (debug) printf("msr=0x%x\n", msr);
        return false;
    }
    if (dir == Direction::Read) {
        value[0] = static_cast<unsigned>(word);
        value[1] = static_cast<unsigned>(word >> 32);
    }
    return true;
}

bool LinuxMSR::read(unsigned cpu, unsigned msr, unsigned* value) {
    return msrTransfer(Direction::Read, cpu, msr, value);
}

bool LinuxMSR::write(unsigned cpu, unsigned msr, unsigned* value) {
    return msrTransfer(Direction::Write, cpu, msr, value);
}
