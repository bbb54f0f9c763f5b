// The monitor thread on a prepared simulated server: what it writes where, the sample
// index running over, and the run's stop ending its wait at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mon_capture.h"
#include "mon_server.h"
#include "wait_until.h"

namespace {

// The Index cells of the rows the log gained (the header lines skipped).
std::vector<std::string> indexCells(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : lines(text)) {
        std::vector<std::string> cells = csvCells(line);
        if (!cells.empty() && cells[0].find("Index") == std::string::npos)
            out.push_back(cells[0].substr(cells[0].find_first_not_of(' ')));
    }
    return out;
}

// Waits until the log holds at least `rows` rows.
std::string waitForRows(MonServer& s, size_t rows) {
    std::string text;
    waitUntil([&] {
        text += s.unread();
        return indexCells(text).size() >= rows;
    });
    return text;
}

// A thread that samples the hub row without pause; the console captured from its start.
void startHubOnly(MonServer& s, bool console) {
    s.apply({0x80, 0, false, false});
    s.cli.interval = 0;
    s.cli.zormon = console;
    testing::internal::CaptureStdout();
    ASSERT_EQ(s.monitor->execute(), 0);
}

// With -log and without -mon nothing reaches the console; the index runs from 999999 back
// to 0; after the stop the thread ends without a further sample and the index stays at
// the last one written.
TEST(MonitorThread, LogOnlyIndexWrapAndStop) {
    MonServer s(monProfile("cvt", 1, 2, 2));
    ASSERT_TRUE(s.ready);
    s.cli.sampleIndex = 999998;
    startHubOnly(s, false);
    std::string text = waitForRows(s, 4);
    s.monitor->kill();
    EXPECT_EQ(s.monitor->waitForDone(), 0);
    std::string console = capturedStdout();
    text += s.unread();
    EXPECT_EQ(console, "");
    EXPECT_EQ(lines(text).front().find(" Index,Device,"), 0u) << text;
    std::vector<std::string> index = indexCells(text);
    ASSERT_GE(index.size(), 4u);
    EXPECT_EQ(index[0] + " " + index[1] + " " + index[2] + " " + index[3], "999998, 999999, 0, 1,");
    EXPECT_EQ(index.back(), std::to_string(s.cli.sampleIndex) + ",");
}

// A stop during a long interval (longer than one sleep) ends the wait at once: the header
// and no sample.
TEST(MonitorThread, StopDuringTheWaitEndsAtOnce) {
    MonServer s(monProfile("cvt", 1, 2, 2));
    ASSERT_TRUE(s.ready);
    s.cli.runStop.setClockScale(1);
    s.cli.interval = 3ULL * 3600 * 1000000 + 1;
    s.cli.sampleIndex = 5;
    ASSERT_EQ(s.monitor->execute(), 0);
    // In its wait once the wait's first piece is counted.
    EXPECT_TRUE(waitUntil([&] { return s.cli.runStop.requestedSleepMicros() > 0; }));
    auto start = std::chrono::steady_clock::now();
    s.monitor->kill();
    EXPECT_EQ(s.monitor->waitForDone(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::vector<std::string> out = lines(s.unread());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].find(" Index,"), 0u);
    EXPECT_EQ(s.cli.sampleIndex, 5u);
    EXPECT_TRUE(s.cli.runStop.requested());
}

// With -mon the console gets the blank-separated copy of what the log holds.
TEST(MonitorThread, MonitorOnTheConsole) {
    MonServer s(monProfile("cvt", 1, 2, 2));
    ASSERT_TRUE(s.ready);
    startHubOnly(s, true);
    waitForRows(s, 2);
    s.monitor->kill();
    EXPECT_EQ(s.monitor->waitForDone(), 0);
    std::string console = capturedStdout();
    std::string log = s.log();
    for (char& c : log)
        if (c == ',') c = ' ';
    EXPECT_EQ(console, log);
}

}  // namespace
