#pragma once
// The hardware access of the simulated build: every transfer goes to the simulated server's
// register file, and every failure prints what the real access prints for the same failure
// (a missing MSR device is an open error, an undefined register a read or write error).
#include <string>

#include "access_report.h"
#include "imsr.h"

class SimServer;
enum class SimStatus;

class SimMSR : public IMSR {
public:
    explicit SimMSR(SimServer& server);

    bool initialize() override;
    bool read(unsigned cpu, unsigned msr, unsigned* value) override;
    bool write(unsigned cpu, unsigned msr, unsigned* value) override;
    bool readPci(int segment, _READ_PCI_INBUFFER* in, unsigned* out) override;
    bool writePci(int segment, _WRITE_PCI_INBUFFER* in) override;
    bool readMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                    unsigned* out) override;
    bool readMemory(unsigned* address, int size, unsigned* out) override;
    bool readIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                      unsigned* out) override;
    bool writeMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                     unsigned* in) override;
    bool writeMemory(unsigned* address, int size, unsigned* in) override;
    bool writeIoMemory(unsigned* base, int bus, int device, int function, int offset, int size,
                       unsigned* in) override;
    void setDebug(bool on) override { debug = on; }

private:
    // The failure reports, through the real access's own report of each mechanism.
    void msrFailure(accessreport::Direction dir, SimStatus status, unsigned cpu, unsigned msr);
    void pciFailure(accessreport::Direction dir, SimStatus status, int segment, unsigned bus, unsigned device,
                    unsigned function, unsigned offset);
    int pciSegment(int segment) const;
    bool ioAccess(unsigned* base, int offset, int size, unsigned* words, bool write);

    SimServer& server;
    accessreport::Reporter report;
    bool debug = false;
    bool memoryOpen = false;  // the physical-memory device opened by initialize()
    std::string memDevicePath = "/dev/mem";
};
