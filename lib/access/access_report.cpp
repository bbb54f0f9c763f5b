/*
 * Formats one failure line per access and remembers each failing Key in a map with its recovery
 * line. failed() reports only the first failure of a key, and worked() reports its recovery and
 * forgets it. failingCount lets the inline *Worked calls skip the lock while nothing recoverable
 * fails. Every line goes to standard error first, then to the sink installed by setSink.
 */
#include "access_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <tuple>

namespace accessreport {

namespace {

// The words before the place, by step and direction, as the platform's own tools print them.
const char* msrText(Direction dir, Step step) {
    // Steps not named fall to the transfer text, so an MSR Device or Map failure reads as a read
    // or write error.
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
    // Length failures always use the read wording, whatever the direction.
    case Step::Length: return "readmemory: len error";
    case Step::Map: return read ? "readmemory: mmap error" : "writememory: mmap error";
    case Step::Seek: return read ? "readmemory: seek error" : "writememory: seek error";
    default: return read ? "readmemory: read error" : "writememory: write error";
    }
}

// Constant-initialised and trivially destroyed: a sink cleared while the program exits finds
// them still in place.
std::mutex sinkLock;
Sink sinkFunction = nullptr;
void* sinkContext = nullptr;

// One line on standard error in one write, then to the sink.
void reportLine(const std::string& line) {
    // Standard error is written outside the lock; the sink runs under sinkLock.
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;  // nowhere left to say that standard error is gone
    std::lock_guard<std::mutex> hold(sinkLock);
    if (sinkFunction) sinkFunction(sinkContext, line);
}

}  // namespace

void setSink(Sink sink, void* context) {
    std::lock_guard<std::mutex> hold(sinkLock);
    sinkFunction = sink;
    sinkContext = context;
}

// Because sink calls run under sinkLock, taking it here waits out any call in progress. A
// different context leaves the current sink installed.
void clearSink(void* context) {
    std::lock_guard<std::mutex> hold(sinkLock);
    if (sinkContext != context) return;
    sinkFunction = nullptr;
    sinkContext = nullptr;
}

// Lexicographic: operation first, then the three place numbers in order.
bool Reporter::Key::operator<(const Key& other) const {
    return std::tie(operation, place[0], place[1], place[2]) <
           std::tie(other.operation, other.place[0], other.place[1], other.place[2]);
}

Reporter::Operation Reporter::directed(Direction dir, Operation read, Operation write) {
    return dir == Direction::Read ? read : write;
}

Reporter::Key Reporter::msrKey(Direction dir, unsigned cpu, unsigned msr) {
    return {directed(dir, Operation::MsrRead, Operation::MsrWrite), {msr, cpu, 0}};
}

Reporter::Key Reporter::pciKey(Direction dir, int segment, unsigned bus, unsigned device, unsigned function,
                               unsigned offset) {
    // Bus, device and function are packed without masking; bus 0x7f, device 0x1e, function 3 gives
    // 0x7f1e03.
    const uint64_t at = uint64_t(bus) << 16 | uint64_t(device) << 8 | function;
    return {directed(dir, Operation::PciRead, Operation::PciWrite),
            {static_cast<uint32_t>(segment), at, offset}};
}

Reporter::Key Reporter::memoryKey(Direction dir, Step step, uint64_t address, int size) {
    // Length failures get their own operation, so memoryWorked, which always builds a Transfer
    // key, never clears them.
    const Operation operation = step == Step::Length
                                    ? Operation::MemoryLength
                                    : directed(dir, Operation::MemoryRead, Operation::MemoryWrite);
    // size is sign-extended, so -1 becomes all ones rather than 0xffffffff.
    return {operation, {address, static_cast<uint64_t>(int64_t(size)), 0}};
}

Reporter::Key Reporter::ioWindowKey(uint64_t base, int offset, int size) {
    return {Operation::IoWindow,
            {base, static_cast<uint64_t>(int64_t(offset)), static_cast<uint64_t>(int64_t(size))}};
}

// "<what> (<where>): <the system's error text>" when the access starts failing; the
// recovery line it will need, "<what> recovered (<where>)", is kept with it.
bool Reporter::failed(const Key& key, const char* what, int error, const char* where) {
    std::lock_guard<std::mutex> hold(lock);
    // Returns false when the key is already failing, so repeats print nothing.
    if (failing.count(key)) return false;
    std::string words = what;
    // A trailing period is dropped for the recovery line only; the failure line keeps it.
    if (!words.empty() && words.back() == '.') words.pop_back();  // "map io addr ... error."
    failing.emplace(key, words + " recovered (" + where + ")\n");
    // A length error never recovers: it must not keep successes looking it up.
    if (key.operation != Operation::MemoryLength) failingCount.fetch_add(1, std::memory_order_release);
    reportLine(std::string(what) + " (" + where + "): " + std::strerror(error) + "\n");
    return true;
}

void Reporter::worked(const Key& key) {
    std::lock_guard<std::mutex> hold(lock);
    // Keys that never failed cost a lookup under the lock and nothing more.
    auto it = failing.find(key);
    if (it == failing.end()) return;
    reportLine(it->second);
    failing.erase(it);
    failingCount.fetch_sub(1, std::memory_order_release);
}

void Reporter::msr(Direction dir, Step step, unsigned cpu, unsigned msr, int error, bool debug) {
    char where[64];
    // A stray processor number is a -1 from a topology lookup: shown as such.
    snprintf(where, sizeof where, "MSR 0x%x, processor %d", msr, static_cast<int>(cpu));
    // The debug line appears only on the first Transfer failure of that key.
    if (failed(msrKey(dir, cpu, msr), msrText(dir, step), error, where) && debug && step == Step::Transfer)
        std::printf("msr=0x%x\n", msr);
}

void Reporter::pci(Direction dir, Step step, int segment, unsigned bus, unsigned device, unsigned function,
                   unsigned offset, int error) {
    char where[64];
    // The text masks segment to 16 bits, bus to 8, device to 5 and function to 3, but the key
    // keeps the full values.
    snprintf(where, sizeof where, "PCI %04x:%02x:%02x.%x, offset 0x%x",
             static_cast<unsigned>(segment) & 0xFFFF, bus & 0xFF, device & 0x1F, function & 7, offset);
    failed(pciKey(dir, segment, bus, device, function, offset), pciText(dir, step), error, where);
}

void Reporter::memory(Direction dir, Step step, uint64_t address, int size, int error) {
    char where[64];
    snprintf(where, sizeof where, "address 0x%llx, %d bytes", static_cast<unsigned long long>(address), size);
    failed(memoryKey(dir, step, address, size), memoryText(dir, step), error, where);
}

void Reporter::ioWindow(uint64_t base, int offset, int size, int error) {
    char what[64], where[64];
    // The base is part of the words, so the recovery line reads "map io addr 0x… error recovered
    // (offset …)".
    snprintf(what, sizeof what, "map io addr 0x%llx error.", static_cast<unsigned long long>(base));
    snprintf(where, sizeof where, "offset 0x%x, %d bytes", static_cast<unsigned>(offset), size);
    failed(ioWindowKey(base, offset, size), what, error, where);
}

}  // namespace accessreport
