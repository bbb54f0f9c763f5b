#include "access_report.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace accessreport {

namespace {

// The words before the place, by step and direction, as the platform's own tools print them.
const char* msrText(Direction dir, Step step) {
    switch (step) {
    case Step::Open: return "msr: open error";
    case Step::Seek: return "msr: seek error";
    default: return dir == Direction::Read ? "rdmsr: read error" : "wrmsr: write error";
    }
}

const char* pciText(Direction dir, Step step) {
    const bool read = dir == Direction::Read;
    switch (step) {
    case Step::Device: return read ? "readpci: device error" : "writepci: device error";
    case Step::Open: return read ? "readpci: open error" : "writepci: open error";
    case Step::Seek: return read ? "readpci: seek error" : "writepci: seek error";
    default: return read ? "readpci: read error" : "writepci: write error";
    }
}

const char* memoryText(Direction dir, Step step) {
    const bool read = dir == Direction::Read;
    switch (step) {
    case Step::Length: return "readmemory: len error";
    case Step::Map: return read ? "readmemory: mmap error" : "writememory: mmap error";
    case Step::Seek: return read ? "readmemory: seek error" : "writememory: seek error";
    default: return read ? "readmemory: read error" : "writememory: write error";
    }
}

// "<what> (<where>): <the system's error text>", one line in one write.
void report(const char* what, int error, const char* whereFormat, ...) {
    char where[160];
    va_list args;
    va_start(args, whereFormat);
    vsnprintf(where, sizeof where, whereFormat, args);
    va_end(args);
    char line[320];
    const int n = snprintf(line, sizeof line, "%s (%s): %s\n", what, where, strerror(error));
    if (n <= 0) return;
    const size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    ssize_t written = ::write(STDERR_FILENO, line, length);
    (void)written;  // nowhere left to say that standard error is gone
}

}  // namespace

void msr(Direction dir, Step step, unsigned cpu, unsigned msr, int error, bool debug) {
    // A stray processor number is a -1 from a topology lookup: shown as such.
    report(msrText(dir, step), error, "MSR 0x%x, processor %d", msr, static_cast<int>(cpu));
    if (debug && step == Step::Transfer) std::printf("msr=0x%x\n", msr);
}

void pci(Direction dir, Step step, int segment, unsigned bus, unsigned device, unsigned function,
         unsigned offset, int error) {
    report(pciText(dir, step), error, "PCI %04x:%02x:%02x.%x, offset 0x%x",
           static_cast<unsigned>(segment) & 0xFFFF, bus & 0xFF, device & 0x1F, function & 7, offset);
}

void memory(Direction dir, Step step, uint64_t address, int size, int error) {
    report(memoryText(dir, step), error, "address 0x%llx, %d bytes", static_cast<unsigned long long>(address),
           size);
}

void ioWindow(uint64_t base, int offset, int size, int error) {
    char what[64];
    snprintf(what, sizeof what, "map io addr 0x%llx error.", static_cast<unsigned long long>(base));
    report(what, error, "offset 0x%x, %d bytes", static_cast<unsigned>(offset), size);
}

}  // namespace accessreport
