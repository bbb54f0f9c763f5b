// The hardware access's failure reports: an access that keeps failing is said once, when it
// starts, and once more when it works again; the lines also reach the installed sink.
#include "access_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"

using accessreport::Direction;
using accessreport::Reporter;
using accessreport::Step;

namespace {

// What an action printed: standard error, and standard output for the debug line.
struct Said {
    std::string err, out;
};

Said whatIsSaid(const std::function<void()>& act) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    act();
    Said said;
    said.err = testing::internal::GetCapturedStderr();
    said.out = capturedStdout();
    return said;
}

void repeat(int times, const std::function<void()>& act) {
    for (int i = 0; i < times; ++i) act();
}

// One access of each mechanism and step: how it fails, how it works, and its two lines.
struct AccessCase {
    const char* name;
    std::function<void(Reporter&)> fail, work;
    const char* failure;
    const char* recovery;
};

const AccessCase kAccesses[] = {
    {"msr_read", [](Reporter& r) { r.msr(Direction::Read, Step::Transfer, 2, 0x19c, EIO, false); },
     [](Reporter& r) { r.msrWorked(Direction::Read, 2, 0x19c); },
     "rdmsr: read error (MSR 0x19c, processor 2): Input/output error\n",
     "rdmsr: read error recovered (MSR 0x19c, processor 2)\n"},
    {"msr_write_open", [](Reporter& r) { r.msr(Direction::Write, Step::Open, 1, 0x1a0, ENOENT, false); },
     [](Reporter& r) { r.msrWorked(Direction::Write, 1, 0x1a0); },
     "msr: open error (MSR 0x1a0, processor 1): No such file or directory\n",
     "msr: open error recovered (MSR 0x1a0, processor 1)\n"},
    {"pci_write", [](Reporter& r) { r.pci(Direction::Write, Step::Transfer, 0, 0x7f, 0x1e, 3, 0x8c, EIO); },
     [](Reporter& r) { r.pciWorked(Direction::Write, 0, 0x7f, 0x1e, 3, 0x8c); },
     "writepci: write error (PCI 0000:7f:1e.3, offset 0x8c): Input/output error\n",
     "writepci: write error recovered (PCI 0000:7f:1e.3, offset 0x8c)\n"},
    {"pci_device", [](Reporter& r) { r.pci(Direction::Read, Step::Device, 2, 0xff, 0x0a, 1, 0x40, ENOENT); },
     [](Reporter& r) { r.pciWorked(Direction::Read, 2, 0xff, 0x0a, 1, 0x40); },
     "readpci: device error (PCI 0002:ff:0a.1, offset 0x40): No such file or directory\n",
     "readpci: device error recovered (PCI 0002:ff:0a.1, offset 0x40)\n"},
    {"memory_read_map", [](Reporter& r) { r.memory(Direction::Read, Step::Map, 0xfe000100, 4, EFAULT); },
     [](Reporter& r) { r.memoryWorked(Direction::Read, 0xfe000100, 4); },
     "readmemory: mmap error (address 0xfe000100, 4 bytes): Bad address\n",
     "readmemory: mmap error recovered (address 0xfe000100, 4 bytes)\n"},
    {"memory_write", [](Reporter& r) { r.memory(Direction::Write, Step::Transfer, 0x7ffffe, 4, EIO); },
     [](Reporter& r) { r.memoryWorked(Direction::Write, 0x7ffffe, 4); },
     "writememory: write error (address 0x7ffffe, 4 bytes): Input/output error\n",
     "writememory: write error recovered (address 0x7ffffe, 4 bytes)\n"},
    {"io_window", [](Reporter& r) { r.ioWindow(0x8000000000000000ull, 0x10, 4, ENOMEM); },
     [](Reporter& r) { r.ioWindowWorked(0x8000000000000000ull, 0x10, 4); },
     "map io addr 0x8000000000000000 error. (offset 0x10, 4 bytes): Cannot allocate memory\n",
     "map io addr 0x8000000000000000 error recovered (offset 0x10, 4 bytes)\n"},
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class AccessReportEach : public testing::TestWithParam<AccessCase> {};

TEST_P(AccessReportEach, SaidWhenItStartsFailingAndWhenItWorksAgain) {
    const AccessCase& c = GetParam();
    Reporter report;
    EXPECT_EQ(whatIsSaid([&] { repeat(3, [&] { c.work(report); }); }).err, "") << "working from the start";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);  // a failure after the recovery is a new one
        Said failing = whatIsSaid([&] { repeat(50, [&] { c.fail(report); }); });
        EXPECT_EQ(failing.err, c.failure);
        EXPECT_EQ(failing.out, "");
        Said working = whatIsSaid([&] { repeat(3, [&] { c.work(report); }); });
        EXPECT_EQ(working.err, c.recovery);
        EXPECT_EQ(working.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Accesses, AccessReportEach, testing::ValuesIn(kAccesses),
                         [](const testing::TestParamInfo<AccessCase>& info) {
                             return std::string(info.param.name);
                         });

// Every access of the table failing at once: each is said, and each recovers alone.
TEST(AccessReport, AccessesFailAndRecoverIndependently) {
    Reporter report;
    std::string failures;
    for (const AccessCase& c : kAccesses) failures += c.failure;
    auto failAll = [&] {
        for (const AccessCase& c : kAccesses) c.fail(report);
    };
    EXPECT_EQ(whatIsSaid([&] { repeat(2, failAll); }).err, failures);
    for (const AccessCase& recovered : kAccesses) {
        SCOPED_TRACE(recovered.name);
        Said said = whatIsSaid([&] {
            recovered.work(report);
            for (const AccessCase& c : kAccesses)
                if (&c != &recovered) c.fail(report);
        });
        EXPECT_EQ(said.err, recovered.recovery);
        whatIsSaid([&] { recovered.fail(report); });  // failing again for the next one's turn
    }
}

// Accesses that differ from a failing one in a single thing are accesses of their own.
TEST(AccessReport, OperationPlaceAndProcessorTellAccessesApart) {
    const struct {
        const char* name;
        std::function<void(Reporter&)> fail;
        const char* failure;
    } others[] = {
        {"processor", [](Reporter& r) { r.msr(Direction::Read, Step::Transfer, 3, 0x19c, EIO, false); },
         "rdmsr: read error (MSR 0x19c, processor 3): Input/output error\n"},
        {"register", [](Reporter& r) { r.msr(Direction::Read, Step::Transfer, 2, 0x19d, EIO, false); },
         "rdmsr: read error (MSR 0x19d, processor 2): Input/output error\n"},
        {"direction", [](Reporter& r) { r.msr(Direction::Write, Step::Transfer, 2, 0x19c, EIO, false); },
         "wrmsr: write error (MSR 0x19c, processor 2): Input/output error\n"},
        {"pci_offset",
         [](Reporter& r) { r.pci(Direction::Write, Step::Transfer, 0, 0x7f, 0x1e, 3, 0x90, EIO); },
         "writepci: write error (PCI 0000:7f:1e.3, offset 0x90): Input/output error\n"},
        {"pci_segment",
         [](Reporter& r) { r.pci(Direction::Write, Step::Transfer, 1, 0x7f, 0x1e, 3, 0x8c, EIO); },
         "writepci: write error (PCI 0001:7f:1e.3, offset 0x8c): Input/output error\n"},
        {"memory_size", [](Reporter& r) { r.memory(Direction::Write, Step::Transfer, 0x7ffffe, 8, EIO); },
         "writememory: write error (address 0x7ffffe, 8 bytes): Input/output error\n"},
        {"memory_direction", [](Reporter& r) { r.memory(Direction::Read, Step::Transfer, 0x7ffffe, 4, EIO); },
         "readmemory: read error (address 0x7ffffe, 4 bytes): Input/output error\n"},
        {"io_offset", [](Reporter& r) { r.ioWindow(0x8000000000000000ull, 0x14, 4, ENOMEM); },
         "map io addr 0x8000000000000000 error. (offset 0x14, 4 bytes): Cannot allocate memory\n"},
    };
    Reporter report;
    whatIsSaid([&] {
        for (const AccessCase& c : kAccesses) c.fail(report);
    });
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        EXPECT_EQ(whatIsSaid([&] { other.fail(report); }).err, other.failure);
    }
    // Their successes recover nothing of the table.
    Said said = whatIsSaid([&] {
        report.msrWorked(Direction::Read, 3, 0x19c);
        report.msrWorked(Direction::Read, 2, 0x19d);
        report.msrWorked(Direction::Write, 2, 0x19c);
        report.pciWorked(Direction::Read, 0, 0x7f, 0x1e, 3, 0x8c);
        report.memoryWorked(Direction::Write, 0x7ffffe, 8);
        for (const AccessCase& c : kAccesses) c.fail(report);
    });
    EXPECT_EQ(said.err,
              "rdmsr: read error recovered (MSR 0x19c, processor 3)\n"
              "rdmsr: read error recovered (MSR 0x19d, processor 2)\n"
              "wrmsr: write error recovered (MSR 0x19c, processor 2)\n"
              "writememory: write error recovered (address 0x7ffffe, 8 bytes)\n");
}

// The step is no part of the access: a register whose device went missing and then fails
// its transfer is still the one failing access, and recovers under the words it was said with.
TEST(AccessReport, AnotherStepOfAFailingAccessIsNotSaidAgain) {
    Reporter report;
    Said said = whatIsSaid([&] {
        report.msr(Direction::Read, Step::Open, 2, 0x19c, ENOENT, true);
        report.msr(Direction::Read, Step::Transfer, 2, 0x19c, EIO, true);
        report.msrWorked(Direction::Read, 2, 0x19c);
    });
    EXPECT_EQ(said.err,
              "msr: open error (MSR 0x19c, processor 2): No such file or directory\n"
              "msr: open error recovered (MSR 0x19c, processor 2)\n");
    EXPECT_EQ(said.out, "");
}

// With debug a failed MSR transfer also names the register on standard output, once with
// the line it goes with.
TEST(AccessReport, DebugLineGoesWithTheFailureLine) {
    const struct {
        bool debug;
        Step step;
        const char* out;
    } cases[] = {
        {true, Step::Transfer, "msr=0x19c\n"},
        {false, Step::Transfer, ""},
        {true, Step::Open, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.debug << " " << int(c.step));
        Reporter report;
        for (int round = 0; round < 2; ++round) {
            Said failing = whatIsSaid(
                [&] { repeat(5, [&] { report.msr(Direction::Read, c.step, 2, 0x19c, EIO, c.debug); }); });
            EXPECT_EQ(failing.out, c.out);
            EXPECT_NE(failing.err, "");
            EXPECT_EQ(whatIsSaid([&] { report.msrWorked(Direction::Read, 2, 0x19c); }).out, "");
        }
    }
}

// A transfer of no bytes is the caller's request, not the platform failing: said once for
// its place, with no recovery, and apart from the transfer at the same place.
TEST(AccessReport, LengthErrorIsSaidOnceWithoutRecovery) {
    Reporter report;
    Said said = whatIsSaid([&] {
        repeat(3, [&] {
            report.memory(Direction::Read, Step::Length, 0x1000, 0, EINVAL);
            report.memoryWorked(Direction::Read, 0x1000, 0);
        });
        report.memory(Direction::Read, Step::Length, 0x1000, 0, EINVAL);
        report.memory(Direction::Read, Step::Map, 0x1000, 0, EINVAL);
        report.memoryWorked(Direction::Read, 0x1000, 0);
    });
    EXPECT_EQ(said.err,
              "readmemory: len error (address 0x1000, 0 bytes): Invalid argument\n"
              "readmemory: mmap error (address 0x1000, 0 bytes): Invalid argument\n"
              "readmemory: mmap error recovered (address 0x1000, 0 bytes)\n");
}

// Lines kept by a test sink; the sink is removed when the test ends, however it ends.
class SinkedLines {
public:
    SinkedLines() { accessreport::setSink(&SinkedLines::take, this); }
    ~SinkedLines() { accessreport::clearSink(this); }
    std::string text() {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }

private:
    static void take(void* self, const std::string& line) {
        SinkedLines& sink = *static_cast<SinkedLines*>(self);
        std::lock_guard<std::mutex> hold(sink.lock);
        sink.lines += line;
    }
    std::mutex lock;
    std::string lines;
};

TEST(AccessReport, SinkGetsTheSameLinesUntilItsOwnerClearsIt) {
    const AccessCase& c = kAccesses[0];
    Reporter report;
    SinkedLines sink;
    Said said = whatIsSaid([&] {
        repeat(3, [&] { c.fail(report); });
        repeat(3, [&] { c.work(report); });
    });
    EXPECT_EQ(said.err, std::string(c.failure) + c.recovery);
    EXPECT_EQ(sink.text(), said.err);

    int someoneElse = 0;
    accessreport::clearSink(&someoneElse);  // not its sink: stays
    whatIsSaid([&] { c.fail(report); });
    EXPECT_EQ(sink.text(), said.err + c.failure);
    accessreport::clearSink(&sink);
    whatIsSaid([&] { c.work(report); });
    EXPECT_EQ(sink.text(), said.err + c.failure);
}

// The main, generator and monitor threads fail and succeed at the same accesses at once:
// every line stays whole, one access's lines alternate failure and recovery, and the sink
// gets them in the same order.
TEST(AccessReport, ThreadsRacingOnOneAccessKeepItsLinesWholeAndInTurn) {
    const AccessCase& c = kAccesses[0];
    Reporter report;
    SinkedLines sink;
    Said said = whatIsSaid([&] {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 coin(t);
                for (int i = 0; i < 5000; ++i) {
                    if (coin() & 1)
                        c.fail(report);
                    else
                        c.work(report);
                    // Other accesses of the same object in between.
                    report.msr(Direction::Read, Step::Transfer, 100 + t, 0x10, EIO, false);
                }
            });
        for (auto& th : threads) th.join();
        c.work(report);
    });
    size_t own = 0, others = 0;
    for (size_t at = 0, end; at < said.err.size(); at = end + 1) {
        end = said.err.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        const std::string line = said.err.substr(at, end + 1 - at);
        if (line.find("(MSR 0x10, processor 10") != std::string::npos) {
            ++others;
            continue;
        }
        ASSERT_EQ(line, own % 2 == 0 ? c.failure : c.recovery) << "after " << own << " lines of the access";
        ++own;
    }
    EXPECT_GE(own, 2u);
    EXPECT_EQ(others, 4u);  // one each, however often it failed
    EXPECT_EQ(sink.text(), said.err);
}

}  // namespace
