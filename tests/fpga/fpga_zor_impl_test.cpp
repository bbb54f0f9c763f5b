/*
 * Tests FpgaZORImpl against a ScriptedPlatform that answers shell commands from a queue of replies
 * and node requests through a handler, and records every command and request it receives. Each
 * test scripts the replies, calls one method, and checks the returned code and the exact commands
 * or requests made. Most tests also check that every node opened was closed again. The cases cover
 * driver loading and unloading through shell listings, card enumeration, telemetry, FME register
 * reads and load-element requests, including how a failed request's errno becomes the result.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FpgaRequests.h"
#include "FpgaZORImpl.h"
#include "scripted_platform.h"

using namespace FpgaZOR;

namespace {

// Listing command whose output lines are taken as device nodes. When nodes are listed, its exit
// status does not matter: the statuses 0 and 512 both give -75.
const std::string kList = "ls /dev/fpga* 2>/dev/null";
const std::string kInsmod = "sudo insmod cvtfpgadrv64.ko 2>/dev/null";

// Each test gets a fresh platform shared with one layer. Tests that loop over cases build their
// own pair per case, so replies and recorded commands never carry over between cases.
class DeviceLayer : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedPlatform> platform = std::make_shared<ScriptedPlatform>();
    FpgaZORImpl layer{platform};
};

// Replies for up to three commands in the order they would run: first listing, insert, second
// listing.
struct LoadCase {
    ScriptedPlatform::Reply firstListing;
    int insmodStatus;
    std::vector<std::string> secondListing;
    int expected;
    std::vector<std::string> commands;
};

// Cases in order: when the first listing is empty, the insert runs. A nonzero insert status (256,
// -73) is returned raw and nothing follows. On success the listing runs again: no nodes gives -74,
// two nodes gives 0.
TEST_F(DeviceLayer, LoadDriverFollowsListingsAndInsertStatus) {
    const LoadCase cases[] = {
        // Nodes present: nothing else runs, whatever the listing's status.
        {{0, {"/dev/fpga0\n"}}, 0, {}, -75, {kList}},
        {{512, {"/dev/fpga0\n"}}, 0, {}, -75, {kList}},
        {{512, {}}, 256, {}, 256, {kList, kInsmod}},
        {{512, {}}, -73, {}, -73, {kList, kInsmod}},
        {{512, {}}, 0, {}, -74, {kList, kInsmod, kList}},
        {{512, {}}, 0, {"/dev/fpga0\n", "/dev/fpga1\n"}, 0, {kList, kInsmod, kList}},
    };
    for (const LoadCase& c : cases) {
        auto scripted = std::make_shared<ScriptedPlatform>();
        // Replies are consumed one per command run, so a reply for a step that never runs is
        // simply left over. The second listing always reports status 0.
        scripted->replies = {c.firstListing, {c.insmodStatus, {}}, {0, c.secondListing}};
        EXPECT_EQ(c.expected, FpgaZORImpl(scripted).LoadDriver());
        // The recorded command sequence shows which steps ran, not only which result came back.
        EXPECT_EQ(c.commands, scripted->commands);
    }
}

// The status 256 comes back unchanged and the output line does not affect it.
TEST_F(DeviceLayer, UnloadDriverReturnsRawStatus) {
    platform->replies = {{256, {"rmmod: ERROR\n"}}};
    EXPECT_EQ(256, layer.UnloadDriver());
    EXPECT_EQ(std::vector<std::string>{"sudo rmmod cvtfpgadrv64"}, platform->commands);
}

// The blank middle line still takes a record slot, so count is 3. It is never opened, though, so
// its record keeps an empty path and zeroed words. The last line has no newline and is kept as it
// is.
TEST_F(DeviceLayer, CardListingStripsNewlinesAndSkipsEmptyLines) {
    platform->replies = {{0, {"/dev/fpga0\n", "\n", "/dev/fpga2"}}};
    platform->handler = [](const std::string& path, unsigned long number, void* payload) {
        EXPECT_EQ(FPGA_IOCTL_DEVINFO, number);
        // info[4] differs per node so each record can be traced to the node it was read from.
        const uint32_t words[5] = {1, 2, 3, 0xA5C0, path == "/dev/fpga0" ? 10u : 12u};
        std::memcpy(payload, words, sizeof words);
        return 0;
    };
    FPGA_DEVINFO* devices = nullptr;
    int count = 0;
    ASSERT_EQ(0, layer.GetFPGADevices(&devices, &count));
    // The array comes back through devices and belongs to the caller, freed here with delete[].
    std::unique_ptr<FPGA_DEVINFO[]> owned(devices);
    ASSERT_EQ(3, count);
    EXPECT_EQ("/dev/fpga0", devices[0].devicePath);
    EXPECT_EQ(10u, devices[0].info[4]);
    EXPECT_EQ(0xA5C0u, devices[0].info[3]);
    EXPECT_EQ("", devices[1].devicePath);
    EXPECT_EQ(0u, devices[1].info[0] | devices[1].info[3] | devices[1].info[4]);
    EXPECT_EQ("/dev/fpga2", devices[2].devicePath);
    EXPECT_EQ(12u, devices[2].info[4]);
    // Two requests for three records: the blank line causes no open and no request.
    EXPECT_EQ(2u, platform->requests.size());
    EXPECT_TRUE(platform->allClosed());
}

// A listing with status 512 and no lines gives -74, and neither output pointer is written.
TEST_F(DeviceLayer, CardListingWithoutNodesLeavesOutputsUntouched) {
    platform->replies = {{512, {}}};
    FPGA_DEVINFO sentinel;
    FPGA_DEVINFO* devices = &sentinel;
    int count = 7;
    EXPECT_EQ(-74, layer.GetFPGADevices(&devices, &count));
    EXPECT_EQ(&sentinel, devices);
    EXPECT_EQ(7, count);
}

// opensAllowed counts the opens that succeed before all further ones fail (-1 means unlimited).
// The request's result and errno are scripted separately.
struct ListingFailure {
    const char* name;
    int opensAllowed;
    int requestResult;
    int requestErrno;
    int expected;
};

TEST_F(DeviceLayer, CardListingFailuresKeepLaterRecordsDefault) {
    // First case: node 0 is read, node 1's open fails, giving -70. In the other cases, the first
    // request fails and returns its errno (EIO). When it fails with no errno it returns -81, so
    // the stale EBUSY is never taken.
    const ListingFailure cases[] = {
        {"second node cannot be opened", 1, 0, 0, -70},
        {"first request fails", -1, -1, EIO, EIO},
        {"first request fails without errno", -1, -1, 0, -81},
    };
    for (const ListingFailure& c : cases) {
        auto scripted = std::make_shared<ScriptedPlatform>();
        scripted->replies = {{0, {"/dev/fpga0\n", "/dev/fpga1\n"}}};
        scripted->opensAllowed = c.opensAllowed;
        // Filling the payload with 0x11 bytes marks a record that was actually read, apart from
        // the default zeros.
        scripted->handler = [&](const std::string&, unsigned long, void* payload) {
            std::memset(payload, 0x11, sizeof(fpga_devinfo_t));
            return ScriptedPlatform::answer(c.requestResult, c.requestErrno);
        };
        FPGA_DEVINFO* devices = nullptr;
        int count = 0;
        errno = EBUSY;  // stale: must not be taken for the request's own
        EXPECT_EQ(c.expected, FpgaZORImpl(scripted).GetFPGADevices(&devices, &count)) << c.name;
        // The array is allocated with count 2 even when the call fails, so it is always freed
        // here.
        std::unique_ptr<FPGA_DEVINFO[]> owned(devices);
        ASSERT_EQ(2, count) << c.name;
        const bool firstRead = c.requestResult == 0;
        EXPECT_EQ(firstRead ? 0x11111111u : 0u, devices[0].info[0]) << c.name;
        // When the second open fails, node 1's record still holds its path but no data. When the
        // first request fails, enumeration stops and later records stay fully default.
        EXPECT_EQ(firstRead ? "/dev/fpga1" : "", devices[1].devicePath) << c.name;
        EXPECT_EQ(0u, devices[1].info[0]) << c.name;
        EXPECT_TRUE(scripted->allClosed()) << c.name;
    }
}

// The payload holds two 64-bit words, power first and then temperature. Values above 32 bits show
// that they are copied whole into the record.
TEST_F(DeviceLayer, TelemetryReadsPowerAndTemperatureFromTheirOffsets) {
    platform->handler = [](const std::string&, unsigned long number, void* payload) {
        EXPECT_EQ(FPGA_IOCTL_TELEMETRY, number);
        const uint64_t raw[2] = {0x200000023ull, 0x100000041ull};  // power, temperature
        std::memcpy(payload, raw, sizeof raw);
        return 0;
    };
    FPGA_ZORDATA* data = nullptr;
    // ReadZORData allocates the record on success and the caller owns it.
    ASSERT_EQ(0, layer.ReadZORData(cardAt("/dev/fpga0"), &data));
    std::unique_ptr<FPGA_ZORDATA> owned(data);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0x100000041ull, data->temperature);
    EXPECT_EQ(0x200000023ull, data->power);
    EXPECT_TRUE(platform->allClosed());
}

// A record with an empty path returns 0 without opening anything. A failed request returns its
// errno, and a node that cannot be opened returns -70. On all three paths data stays null, so no
// record is handed out.
TEST_F(DeviceLayer, TelemetryFailuresGiveNoRecord) {
    FPGA_ZORDATA* data = nullptr;
    EXPECT_EQ(0, layer.ReadZORData(FPGA_DEVINFO(), &data));
    EXPECT_TRUE(platform->requests.empty());
    platform->handler = [](const std::string&, unsigned long, void*) {
        return ScriptedPlatform::fail(ENODEV);
    };
    EXPECT_EQ(ENODEV, layer.ReadZORData(cardAt("/dev/fpga0"), &data));
    platform->unopenable.insert("/dev/fpga1");
    EXPECT_EQ(-70, layer.ReadZORData(cardAt("/dev/fpga1"), &data));
    EXPECT_EQ(nullptr, data);
    EXPECT_TRUE(platform->allClosed());
}

struct CsrCase {
    const char* name;
    int requestResult;
    int requestErrno;
    int expected;
};

// Only a request result of exactly 0 counts as success. Any other result returns errno if one was
// set, otherwise -81, and leaves value untouched.
TEST_F(DeviceLayer, FmeRegisterValueOnlyOnExactSuccess) {
    const CsrCase cases[] = {
        {"success", 0, 0, 0},
        {"failure with errno", -1, EINVAL, EINVAL},
        {"positive result with errno", 3, EIO, EIO},
        {"positive result without errno", 3, 0, -81},
        {"failure without errno", -1, 0, -81},
    };
    for (const CsrCase& c : cases) {
        // The handler writes 0x1234 even when it reports failure. Seeing 0xDEAD afterwards proves
        // the layer copies the value only on success.
        platform->handler = [&](const std::string&, unsigned long number, void* payload) {
            auto* csr = static_cast<fpga_fme_csr_t*>(payload);
            EXPECT_EQ(FPGA_IOCTL_FME_CSR, number);
            EXPECT_EQ(0x50A8u, csr->offset);
            csr->value = 0x1234;
            return ScriptedPlatform::answer(c.requestResult, c.requestErrno);
        };
        uint64_t value = 0xDEAD;
        errno = EBUSY;  // stale: must not be taken for the request's own
        EXPECT_EQ(c.expected, layer.GetFmeCSR(cardAt("/dev/fpga0"), 0x50A8, &value)) << c.name;
        EXPECT_EQ(c.expected == 0 ? 0x1234u : 0xDEADu, value) << c.name;
    }
    uint64_t value = 0xDEAD;
    // An empty path returns 0 without a request and leaves value as it was.
    EXPECT_EQ(0, layer.GetFmeCSR(FPGA_DEVINFO(), 0x60, &value));
    platform->unopenable.insert("/dev/fpga1");
    EXPECT_EQ(-70, layer.GetFmeCSR(cardAt("/dev/fpga1"), 0x60, &value));
    EXPECT_EQ(0xDEADu, value);
    EXPECT_TRUE(platform->allClosed());
}

// The three values go out as 32-bit words in argument order. A failed request returns -1 rather
// than errno, an unopenable node returns -70, and an empty path returns 0 without a request. So
// only two requests are recorded.
TEST_F(DeviceLayer, LoadElementsGoInArgumentOrderAndFailureIsRaw) {
    uint32_t sent[3] = {0, 0, 0};
    platform->handler = [&](const std::string&, unsigned long number, void* payload) {
        EXPECT_EQ(0x40086601u, number);
        std::memcpy(sent, payload, sizeof sent);
        return 0;
    };
    EXPECT_EQ(0, layer.ApplyLoadElements(cardAt("/dev/fpga0"), 2000, 1500, 1000));
    EXPECT_EQ(2000u, sent[0]);
    EXPECT_EQ(1500u, sent[1]);
    EXPECT_EQ(1000u, sent[2]);
    platform->handler = [](const std::string&, unsigned long, void*) { return ScriptedPlatform::fail(EIO); };
    EXPECT_EQ(-1, layer.ApplyLoadElements(cardAt("/dev/fpga0"), 0, 0, 0));
    platform->unopenable.insert("/dev/fpga1");
    EXPECT_EQ(-70, layer.ApplyLoadElements(cardAt("/dev/fpga1"), 0, 0, 0));
    EXPECT_EQ(0, layer.ApplyLoadElements(FPGA_DEVINFO(), 1, 2, 3));
    EXPECT_EQ(2u, platform->requests.size());
    EXPECT_TRUE(platform->allClosed());
}

}  // namespace
