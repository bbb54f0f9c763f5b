// The persistent-memory DIMM mailbox against a fake driver: the request envelope of every
// command, the bytes copied back, failures and their messages, and the temperature words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "capture.h"
#include "nvdimm_platform.h"
#include "nvdimmctl.h"

namespace {

// Copies four bytes starting at offset `at` into a uint32_t through memcpy, so `at` need not be
// aligned. The result is in host byte order, and `at + 4` must not pass the end of `b`.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
}

// Stands in for the driver: keeps a copy of each request buffer and writes a reply whose
// byte i of the output area is (fill + i), with the given status word.
struct FakeDriver {
    // Each entry copies kBufferSize bytes taken before the reply is written. It therefore shows
    // what the caller put in the buffer, including anything a previous reply left behind.
    std::vector<std::vector<uint8_t>> requests;
    std::vector<int> fds;
    std::vector<unsigned long> numbers;
    // When negative, answer sets errno to `err` and returns this value without writing any reply
    // bytes.
    int rc = 0;
    int err = 0;
    uint32_t firmwareStatus = 0;
    // Byte i of the output area becomes `fill + i`, so with the default 0x40 the record bytes run
    // 0x40 to 0xBF.
    uint8_t fill = 0x40;

    // The lambda captures `this`, so the driver must stay where it is while it is installed. The
    // destructor uninstalls it, so each test's fake lasts exactly as long as its scope.
    FakeDriver() {
        nvdimm::setIoctl(
            [this](int fd, unsigned long request, void* arg) { return answer(fd, request, arg); });
    }
    ~FakeDriver() { nvdimm::setIoctl(nullptr); }

    // The offsets follow from the request envelope: the opcode word is at 0 and the input length
    // at 4. The input starts at 8, followed by the status word, the output length word and the
    // output area. With an input length of 1, the status word is at 9, the output length at 13 and
    // the output at 17.
    int answer(int fd, unsigned long request, void* arg) {
        auto* buf = static_cast<uint8_t*>(arg);
        requests.emplace_back(buf, buf + CNvdimmCtl::kBufferSize);
        fds.push_back(fd);
        numbers.push_back(request);
        if (rc < 0) {
            errno = err;
            return rc;
        }
        uint32_t inLength = word(requests.back(), 4);
        uint8_t* tail = buf + 8 + inLength;
        memcpy(tail, &firmwareStatus, 4);
        for (unsigned i = 0; i < 128; ++i) tail[8 + i] = static_cast<uint8_t>(fill + i);
        errno = 0;
        return 0;
    }
};

// `recordSize` is how large a record the test hands over, and `copied` is how many of its leading
// bytes the command must overwrite.
struct CommandCase {
    const char* name;
    uint8_t opcode;
    uint8_t subOpcode;
    uint32_t inLength;
    size_t recordSize;
    size_t copied;
    uint8_t (*call)(CNvdimmCtl&, mb_handle_t*, void*);
};

// Casts the untyped record pointer to the member's record type, so commands with different record
// types fit one table with one function-pointer type.
template <class Record, uint8_t (CNvdimmCtl::*Op)(mb_handle_t*, Record*)>
uint8_t invoke(CNvdimmCtl& ctl, mb_handle_t* h, void* out) {
    return (ctl.*Op)(h, static_cast<Record*>(out));
}

// NV_GetPowerData is the only command here that sends input, one byte. The smart-health record
// takes just 32 bytes of the 128-byte output area.
const CommandCase kCommands[] = {
    // clang-format off
    {"NV_GetIdentifyInfo", 1, 0, 0, 128, 128, invoke<identify_info_s, &CNvdimmCtl::NV_GetIdentifyInfo>},
    {"NV_GetDeviceCharacter", 1, 1, 0, 128, 128, invoke<device_character_s, &CNvdimmCtl::NV_GetDeviceCharacter>},
    {"NV_GetPowerMgmtPolicy", 4, 2, 0, 128, 128, invoke<power_mgmt_policy_s, &CNvdimmCtl::NV_GetPowerMgmtPolicy>},
    {"NV_GetFeatureConfigPolicy", 4, 6, 0, 128, 128,
     invoke<opt_conf_data_policy_s, &CNvdimmCtl::NV_GetFeatureConfigPolicy>},
    {"NV_GetDimmPartitionInfo", 6, 2, 0, 128, 128, invoke<dimm_partition_info_s, &CNvdimmCtl::NV_GetDimmPartitionInfo>},
    {"NV_GetNVLXIoInitInfo", 6, 6, 0, 128, 128, invoke<nvlx_io_init_info_s, &CNvdimmCtl::NV_GetNVLXIoInitInfo>},
    {"NV_GetLogPageSmartHealthInfo", 8, 0, 0, 32, 32, invoke<smart_health_s, &CNvdimmCtl::NV_GetLogPageSmartHealthInfo>},
    {"NV_GetPowerData", 8, 3, 1, 128, 128, invoke<power_data_s, &CNvdimmCtl::NV_GetPowerData>},
    // clang-format on
};

}  // namespace

TEST(NvdimmCtl, EveryCommandSendsItsEnvelopeAndCopiesItsRecord) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        FakeDriver driver;
        CNvdimmCtl ctl;
        mb_handle_t handle{17};
        // Guard bytes after the record show that no more than its size is written.
        std::vector<uint8_t> record(c.recordSize + 16, 0xEE);
        ASSERT_EQ(0, c.call(ctl, &handle, record.data()));

        ASSERT_EQ(1u, driver.requests.size());
        EXPECT_EQ(17, driver.fds[0]);
        // Every command must use this one ioctl request number.
        EXPECT_EQ(0xC0084E09ul, driver.numbers[0]);
        const auto& req = driver.requests[0];
        // The opcode sits in the low byte and the sub-opcode in the next one; for NV_GetPowerData
        // that is 8 | 3 << 8 = 0x308.
        EXPECT_EQ(uint32_t(c.opcode) | uint32_t(c.subOpcode) << 8, word(req, 0));
        EXPECT_EQ(c.inLength, word(req, 4));
        if (c.inLength) {
            EXPECT_EQ(4, req[8]);
        }
        // The output length word follows the status word, so it moves with the input: offset 12
        // with no input, 13 for NV_GetPowerData.
        EXPECT_EQ(128u, word(req, 12 + c.inLength)) << "output length word";

        for (size_t i = 0; i < c.copied; ++i) ASSERT_EQ(uint8_t(0x40 + i), record[i]) << "byte " << i;
        // The 16 guard bytes after each record must still be 0xEE; for the 32-byte smart-health
        // record these are bytes 32 to 47.
        for (size_t i = c.copied; i < record.size(); ++i) ASSERT_EQ(0xEE, record[i]) << "byte " << i;
    }
}

TEST(NvdimmCtl, VendorTailFollowsTheInput) {
    char buffer[64];
    // The input area starts at offset 8, so the tail lies `inLength` bytes past it.
    EXPECT_EQ(buffer + 8, CNvdimmCtl::to_vendor_tail(buffer, 0));
    EXPECT_EQ(buffer + 9, CNvdimmCtl::to_vendor_tail(buffer, 1));
}

TEST(NvdimmCtl, NullRecordSendsTheCommandWithoutCopying) {
    FakeDriver driver;
    CNvdimmCtl ctl;
    mb_handle_t handle{3};
    // A null record still sends the request and returns success; only the copy is skipped.
    EXPECT_EQ(0, ctl.NV_GetPowerData(&handle, nullptr));
    EXPECT_EQ(1u, driver.requests.size());
}

TEST(NvdimmCtl, IoctlFailureReportsAndLeavesTheRecord) {
    FakeDriver driver;
    driver.rc = -1;
    driver.err = ENOTTY;
    CNvdimmCtl ctl;
    mb_handle_t handle{3};
    smart_health_s health;
    memset(&health, 0x5A, sizeof health);
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, ctl.NV_GetLogPageSmartHealthInfo(&handle, &health));
    std::string out = capturedStdout();
    // On a failed ioctl the output holds three lines: the return code, the errno text, and the
    // command name with error code 1.
    EXPECT_EQ(
        std::string("ioctl rc: -1\nerrno: ") + strerror(ENOTTY) + "\nNV_GetLogPageSmartHealthInfo error: 1\n",
        out);
    // The 0x5A fill must survive in both the one-byte and the two-byte fields, showing that
    // nothing was copied.
    EXPECT_EQ(0x5A, health.alarm_trips);
    EXPECT_EQ(0x5A5A, health.media_temp);
}

TEST(NvdimmCtl, RefusedByFirmwareIsAFailureWithoutStaleBytes) {
    FakeDriver driver;
    CNvdimmCtl ctl;
    mb_handle_t handle{3};
    identify_info_s first{};
    ASSERT_EQ(0, ctl.NV_GetIdentifyInfo(&handle, &first));

    // Any non-zero status fails the command, not just a non-zero low byte.
    driver.firmwareStatus = 0x100;  // a status whose low byte is 0 must still fail
    power_data_s power;
    memset(&power, 0x5A, sizeof power);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CNvdimmCtl::SEND_FIRMWARE_FAILED, ctl.NV_GetPowerData(&handle, &power));
    EXPECT_EQ("NV_GetPowerData error: 2\n", capturedStdout());
    EXPECT_EQ(0x5A5A, power.power);

    // The refusal's status word stays in the buffer; the next request must not carry it.
    driver.firmwareStatus = 0;
    ASSERT_EQ(0, ctl.NV_GetPowerData(&handle, &power));
    // requests[2] is the second NV_GetPowerData. With one input byte its status word is at offset
    // 9 and must have been cleared after the refused reply.
    EXPECT_EQ(0u, word(driver.requests[2], 9));
}

TEST(NvdimmCtl, RequestStartsWithClearedStatusAndOutput) {
    // The fake records the buffer as it receives it, so a reply left by the previous command
    // would show up in the next request.
    FakeDriver driver;
    CNvdimmCtl ctl;
    mb_handle_t handle{3};
    ASSERT_EQ(0, ctl.NV_GetIdentifyInfo(&handle, nullptr));
    ASSERT_EQ(0, ctl.NV_GetDeviceCharacter(&handle, nullptr));
    const auto& second = driver.requests[1];
    // 0x101 is opcode 1 with sub-opcode 1, confirming this is NV_GetDeviceCharacter's request.
    EXPECT_EQ(0x101u, word(second, 0));
    // With no input the status word is at 8, and the output area runs from 16 to 143.
    EXPECT_EQ(0u, word(second, 8));
    for (unsigned i = 0; i < 128; ++i) ASSERT_EQ(0, second[16 + i]) << "output byte " << i;
}

TEST(NvdimmCtl, InputAboveTheAreaIsRefusedUnsent) {
    FakeDriver driver;
    CNvdimmCtl ctl;
    mb_handle_t handle{3};
    mb_payload_in_t in{};
    // 129 bytes is one more than the 128-byte area, so the command is rejected before the driver
    // is called.
    in.size = 129;
    mb_payload_out_t out{};
    EXPECT_EQ(CNvdimmCtl::SEND_INPUT_TOO_LONG, ctl.send_mb_command(&handle, 8, 3, &in, &out));
    EXPECT_TRUE(driver.requests.empty());
    in.size = 128;
    EXPECT_EQ(0, ctl.send_mb_command(&handle, 8, 3, &in, &out));
    // The reply fills the whole 128-byte output, and its first byte is the fake's fill value 0x40.
    EXPECT_EQ(128, out.size);
    EXPECT_EQ(0x40, out.data[0]);
}

// Bit 15 is the sign and bits 0 to 13 are sixteenths of a degree; bit 14 is ignored. For example,
// 0x0190 is 400/16 = 25.0, 0x4190 is also 25.0, and 0xFFFF is -(0x3FFF/16) = -1023.9375.
TEST(NvdimmCtl, TemperatureWords) {
    struct {
        uint16_t word;
        double celsius;
    } cases[] = {{0x8190, -25.0},  {0x0190, 25.0}, {0x0000, 0.0},
                 {0x0001, 0.0625}, {0x4190, 25.0}, {0xFFFF, -1023.9375}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.celsius, nvTemperature(c.word)) << std::hex << c.word;
}

TEST(NvdimmPlatform, PathsFollowTheConfiguredRoots) {
    // Roots are joined to the names without a separator, so each root must end in '/'.
    nvdimm::setRoots("/tmp/sys/", "/tmp/dev/");
    EXPECT_EQ("/tmp/sys/nmem3/nfit/handle", nvdimm::handlePath(3));
    EXPECT_EQ("/tmp/dev/nmem12", nvdimm::devicePath(12));
    // Empty roots fall back to the platform defaults.
    nvdimm::setRoots("", "");
    EXPECT_EQ(nvdimm::platformSysfsRoot() + "nmem0/nfit/handle", nvdimm::handlePath(0));
    EXPECT_EQ(nvdimm::platformDevRoot() + "nmem0", nvdimm::devicePath(0));
}
