/*
 * Checks SimMSR, which serves register, PCI, physical-memory and I/O-window accesses from a
 * SimServer, by the values the server then holds and by the exact text printed on failure. The
 * fixture builds an unpopulated server with one thread-scoped MSR, three PCI functions spread over
 * two segments and one 0x2000-byte window at 0xFE000000, then initializes the SimMSR before each
 * test. Faults come from the server's fault set and are undone by clearing it or by defining the
 * missing window, so each case's break and repair act on the same live server the SimMSR reads.
 */
#include <gtest/gtest.h>

#include <functional>

#include "capture.h"
#include "sim/sim_msr.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_server.h"

namespace {

class SimMsrTest : public testing::Test {
protected:
    // The built-in default profile adapted to 8 processors, so processors 0 to 7 exist and
    // processor 8, used in the failure cases, does not.
    static SimProfile profile() {
        SimProfile p;
        simBuiltinProfile("default", 8, &p);
        return p;
    }
    // Population is off, so the server holds only what SetUp defines; the tests rely on MSR 0x123
    // and bus 0x81 being absent.
    static SimServer::Options bare() {
        SimServer::Options o;
        o.populate = false;
        return o;
    }
    void SetUp() override {
        // Thread scope gives each logical processor its own copy; the round-trip test writes and
        // peeks processor 2's.
        server.defineMsr(0x199, SimRegisterDef(SimScope::Thread));
        // Two segments; bus 0x80 has a function on each.
        const struct {
            int segment;
            unsigned bus, device, function;
        } functions[] = {{0, 0x16, 2, 1}, {1, 0x80, 0, 0}, {0, 0x80, 0, 0}};
        for (const auto& f : functions) {
            server.definePciDevice(f.segment, f.bus, f.device, f.function);
            // Both offsets on every function are package-scoped registers: 0x40 serves the plain
            // PCI tests and 0x44 the MMCFG test.
            for (unsigned offset : {0x40u, 0x44u})
                server.definePci(f.segment, f.bus, f.device, f.function, offset,
                                 SimRegisterDef(SimScope::Package));
        }
        // Covers 0xFE000000 to 0xFE001FFF: the I/O-window test writes at offsets 0 to 48 and the
        // physical-memory test reads 0xFE000100, both inside it.
        server.defineWindow(0xFE000000, SimWindowDef(0x2000));
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(msr.initialize());
    }
    // server is declared before msr, so it is built first and already exists when msr is
    // constructed from it.
    SimServer server{profile(), "", bare()};
    SimMSR msr{server};
};

// value[0] carries the low 32 bits and value[1] the high, so {0x89ABCDEF, 0x01234567} is
// 0x0123456789ABCDEF, and read hands the words back in the same order.
TEST_F(SimMsrTest, RegisterRoundTripLowWordFirst) {
    unsigned value[2] = {0x89ABCDEF, 0x01234567};
    ASSERT_TRUE(msr.write(2, 0x199, value));
    EXPECT_EQ(server.peekMsr(2, 0x199), 0x0123456789ABCDEFull);
    unsigned back[2] = {};
    ASSERT_TRUE(msr.read(2, 0x199, back));
    EXPECT_EQ(back[0], 0x89ABCDEFu);
    EXPECT_EQ(back[1], 0x01234567u);
}

// Failures print what the real access prints for the same failure, naming the register and
// the processor, and leave the value alone.
TEST_F(SimMsrTest, FailuresPrintTheRealMessages) {
    // Processor 3 loses its device, giving the open error; processor 8 is past the eight that
    // exist, and 0xFFFFFFFF is named -1 in the message.
    server.faults().removeMsrDevice(3);
    struct Case {
        unsigned cpu, msr;
        bool write;
        const char* message;
    } cases[] = {
        {3, 0x199, false, "msr: open error (MSR 0x199, processor 3): No such file or directory\n"},
        {8, 0x199, true, "msr: open error (MSR 0x199, processor 8): No such file or directory\n"},
        {0xFFFFFFFF, 0x199, false, "msr: open error (MSR 0x199, processor -1): No such file or directory\n"},
        {1, 0x123, false, "rdmsr: read error (MSR 0x123, processor 1): Input/output error\n"},
        {1, 0x123, true, "wrmsr: write error (MSR 0x123, processor 1): Input/output error\n"},
    };
    // Debug also traces to stdout, which is where the undefined-register cases find msr=0x123.
    msr.setDebug(true);
    for (const auto& c : cases) {
        unsigned value[2] = {7, 7};
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        bool ok = c.write ? msr.write(c.cpu, c.msr, value) : msr.read(c.cpu, c.msr, value);
        // Ends the stdout capture started above; both captures must be closed before the next
        // round starts them again.
        std::string out = capturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, c.message);
        // A failed access leaves the caller's words as they were.
        EXPECT_EQ(value[0], 7u);
        if (c.msr == 0x123) {
            EXPECT_TRUE(Contains(out, "msr=0x123"));
        }
    }
}

// A fault that comes and goes: said when the access starts failing and once more when it
// works again, for every mechanism; the failures between say nothing.
TEST_F(SimMsrTest, FailingAccessIsSaidOnceAndWhenItWorksAgain) {
    // Each case names how to break one mechanism, how to repair it, one access, and the single
    // message expected on each side. The memory and I/O cases break nothing: their addresses lie
    // in no window until repair defines one, and each uses its own address so an earlier repair
    // cannot make a later case work from the start.
    const struct {
        const char* name;
        std::function<void(SimServer&)> breakIt, repair;
        std::function<bool(SimMSR&)> access;
        const char* failure;
        const char* recovery;
    } cases[] = {
        {"msr_read", [](SimServer& s) { s.faults().failMsrRead(0x199, 2); },
         [](SimServer& s) { s.faults().clear(); },
         [](SimMSR& m) {
             unsigned v[2];
             return m.read(2, 0x199, v);
         },
         "rdmsr: read error (MSR 0x199, processor 2): Input/output error\n",
         "rdmsr: read error recovered (MSR 0x199, processor 2)\n"},
        {"msr_write", [](SimServer& s) { s.faults().failMsrWrite(0x199, 2); },
         [](SimServer& s) { s.faults().clear(); },
         [](SimMSR& m) {
             unsigned v[2] = {1, 0};
             return m.write(2, 0x199, v);
         },
         "wrmsr: write error (MSR 0x199, processor 2): Input/output error\n",
         "wrmsr: write error recovered (MSR 0x199, processor 2)\n"},
        {"msr_device", [](SimServer& s) { s.faults().removeMsrDevice(3); },
         [](SimServer& s) { s.faults().clear(); },
         [](SimMSR& m) {
             unsigned v[2];
             return m.read(3, 0x199, v);
         },
         "msr: open error (MSR 0x199, processor 3): No such file or directory\n",
         "msr: open error recovered (MSR 0x199, processor 3)\n"},
        {"pci_read", [](SimServer& s) { s.faults().failPciRead(0, 0x16, 2, 1); },
         [](SimServer& s) { s.faults().clear(); },
         [](SimMSR& m) {
             _READ_PCI_INBUFFER r{0x16, 2, 1, 0x40};
             unsigned out;
             return m.readPci(0, &r, &out);
         },
         "readpci: read error (PCI 0000:16:02.1, offset 0x40): Input/output error\n",
         "readpci: read error recovered (PCI 0000:16:02.1, offset 0x40)\n"},
        {"pci_write", [](SimServer& s) { s.faults().failPciWrite(0, 0x16, 2, 1); },
         [](SimServer& s) { s.faults().clear(); },
         [](SimMSR& m) {
             _WRITE_PCI_INBUFFER w{0x16, 2, 1, 0x40, 1};
             return m.writePci(0, &w);
         },
         "writepci: write error (PCI 0000:16:02.1, offset 0x40): Input/output error\n",
         "writepci: write error recovered (PCI 0000:16:02.1, offset 0x40)\n"},
        {"memory_read", [](SimServer&) {}, [](SimServer& s) { s.defineWindow(0xFD000000, SimWindowDef()); },
         [](SimMSR& m) {
             unsigned at[2] = {0xFD000010, 0}, out;
             return m.readMemory(at, 4, &out);
         },
         "readmemory: mmap error (address 0xfd000010, 4 bytes): Bad address\n",
         "readmemory: mmap error recovered (address 0xfd000010, 4 bytes)\n"},
        {"memory_write", [](SimServer&) {}, [](SimServer& s) { s.defineWindow(0xFC000000, SimWindowDef()); },
         [](SimMSR& m) {
             unsigned at[2] = {0xFC000010, 0}, in = 1;
             return m.writeMemory(at, 4, &in);
         },
         "writememory: mmap error (address 0xfc000010, 4 bytes): Bad address\n",
         "writememory: mmap error recovered (address 0xfc000010, 4 bytes)\n"},
        {"io_window", [](SimServer&) {}, [](SimServer& s) { s.defineWindow(0xFB000000, SimWindowDef()); },
         [](SimMSR& m) {
             unsigned base[2] = {0xFB000000, 0}, out;
             return m.readIoMemory(base, 0, 0, 0, 0x10, 4, &out);
         },
         "map io addr 0xfb000000 error. (offset 0x10, 4 bytes): Invalid argument\n",
         "map io addr 0xfb000000 error recovered (offset 0x10, 4 bytes)\n"},
    };
    msr.setDebug(true);  // the I/O window's failure is said with debug only
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt(server);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Twenty failures in a row must print the failure text exactly once.
        for (int i = 0; i < 20; ++i) EXPECT_FALSE(c.access(msr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.failure);
        // The debug trace on stdout is discarded; only stderr is checked.
        capturedStdout();
        c.repair(server);
        testing::internal::CaptureStderr();
        // After the repair, three successes must print the recovery text exactly once.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.access(msr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.recovery);
    }
}

// Each access reaches its own segment's function only, as on a server whose packages are
// segments: the same bus on another segment is another device.
TEST_F(SimMsrTest, PciReachesOnlyTheSegmentAsked) {
    // Distinct values, 0xBEE0 on segment 0 and 0xBEE1 on segment 1, show that the same bus, device
    // and function are two separate registers.
    for (int segment : {0, 1}) {
        _WRITE_PCI_INBUFFER w{0x80, 0, 0, 0x40, 0xBEE0u + unsigned(segment)};
        ASSERT_TRUE(msr.writePci(segment, &w));
    }
    for (int segment : {0, 1}) {
        EXPECT_EQ(server.peekPci(segment, 0x80, 0, 0, 0x40), 0xBEE0u + unsigned(segment));
        _READ_PCI_INBUFFER r{0x80, 0, 0, 0x40};
        unsigned out = 0;
        ASSERT_TRUE(msr.readPci(segment, &r, &out));
        EXPECT_EQ(out, 0xBEE0u + unsigned(segment));
    }

    // A function of segment 0 only is not reached through segment 1; a segment the server
    // does not have is a package number of a single-segment server and reaches segment 0.
    _WRITE_PCI_INBUFFER other{0x16, 2, 1, 0x40, 0xCAFE};
    // Segment 1 has no 0x16:02.1, so the write fails and segment 0's copy stays 0.
    EXPECT_FALSE(msr.writePci(1, &other));
    EXPECT_EQ(server.peekPci(0, 0x16, 2, 1, 0x40), 0u);
    ASSERT_TRUE(msr.writePci(2, &other));
    EXPECT_EQ(server.peekPci(0, 0x16, 2, 1, 0x40), 0xCAFEu);

    // Bus 0x81 is defined on no segment.
    _READ_PCI_INBUFFER missing{0x81, 0, 0, 0x40};
    unsigned out = 5;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msr.readPci(2, &missing, &out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // silent without debug
    msr.setDebug(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(msr.readPci(2, &missing, &out));
    // The message names segment 0002, the number asked for, not segment 0 that it was taken to.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "readpci: device error (PCI 0002:81:00.0, offset 0x40): No such file or directory\n");
    // The failed read leaves out at 5.
    EXPECT_EQ(out, 5u);
}

TEST_F(SimMsrTest, MmcfgFormsOrTheFieldsIntoTheBase) {
    // Bits already set in the base's low 28 bits stay set: 0x80000000 | 0x16 << 20 reaches bus 0x16.
    unsigned base[2] = {0x80000000u | 0x16u << 20, 0};
    unsigned in = 0x1234;
    // Bus 0x06 ORed into the base's bus bits 0x16 gives 0x16, so this write lands on 0x16:02.1
    // offset 0x44.
    ASSERT_TRUE(msr.writeMemory(base, 0x06, 2, 1, 0x44, 4, &in));
    EXPECT_EQ(server.peekPci(0, 0x16, 2, 1, 0x44), 0x1234u);
    unsigned out = 0;
    // Bus 0x10 | 0x16 is also 0x16, so the read reaches the register the write set.
    ASSERT_TRUE(msr.readMemory(base, 0x10, 2, 1, 0x44, 4, &out));
    EXPECT_EQ(out, 0x1234u);
}

TEST_F(SimMsrTest, IoWindowTransferWidths) {
    unsigned base[2] = {0xFE000000u, 0};
    struct Case {
        int size;
        unsigned in[2];
        uint64_t stored;
    } cases[] = {
        {1, {0x1FF, 0}, 0xFF},
        {2, {0x12345, 0}, 0x2345},
        {4, {0xFFFFFFFF, 0}, 0x00FFFFFF},  // 24 bits kept
        {8, {0xFFFFFFFF, 0xAABBCCDD}, 0x00BBCCDD00FFFFFFull},
    };
    // Each case moves 16 bytes on, more than the widest 8-byte transfer, so no case overwrites
    // another.
    int offset = 0;
    for (const auto& c : cases) {
        unsigned in[2] = {c.in[0], c.in[1]};
        // Worked: size 4 with 0xFFFFFFFF stores 0x00FFFFFF, and size 8 keeps 24 bits of each word,
        // giving 0x00BBCCDD00FFFFFF.
        ASSERT_TRUE(msr.writeIoMemory(base, 0, 0, 0, offset, c.size, in));
        EXPECT_EQ(server.peekPhysical(0xFE000000u + offset, c.size), c.stored) << c.size;
        unsigned out[2] = {};
        ASSERT_TRUE(msr.readIoMemory(base, 0, 0, 0, offset, c.size, out));
        EXPECT_EQ(uint64_t(out[1]) << 32 | out[0], c.stored) << c.size;
        offset += 16;
    }
    unsigned untouched[2] = {9, 9};
    // A width of 3 is none of the four sizes above: the call still returns true but leaves the
    // output as it was.
    EXPECT_TRUE(msr.readIoMemory(base, 0, 0, 0, 0, 3, untouched));
    EXPECT_EQ(untouched[0], 9u);
    // 0x10000000 lies in no defined window, so the read fails.
    unsigned far[2] = {0x10000000u, 0};
    EXPECT_FALSE(msr.readIoMemory(far, 0, 0, 0, 0, 4, untouched));
}

TEST_F(SimMsrTest, PhysicalMemoryDevices) {
    // With the full server the companion driver counts as loaded.
    EXPECT_TRUE(msr.isDriverLoaded());
    unsigned address[2] = {0xFE000100u, 0};
    unsigned out = 0;
    // A zero length is reported and then goes on to a mapping of nothing, which fails.
    testing::internal::CaptureStderr();
    // A zero length prints two messages, the length check and then the mapping failure.
    EXPECT_FALSE(msr.readMemory(address, 0, &out));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "readmemory: len error (address 0xfe000100, 0 bytes): Invalid argument\n"
              "readmemory: mmap error (address 0xfe000100, 0 bytes): Invalid argument\n");

    // No companion driver and no memory device: the physical-memory operations fail silently.
    server.faults().removeDevice("zorsys");
    server.faults().removeDevice("mem");
    SimMSR plain(server);
    testing::internal::CaptureStderr();
    // Initialize still succeeds, noting the absent /dev/zorsys on stderr.
    EXPECT_TRUE(plain.initialize());
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(), "/dev/zorsys: No such file or directory"));
    EXPECT_FALSE(plain.isDriverLoaded());
    testing::internal::CaptureStderr();
    // Debug is off on this SimMSR, so the failed read prints nothing.
    EXPECT_FALSE(plain.readMemory(address, 4, &out));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
