/*
 * Sends the persistent-memory DIMM mailbox commands through the driver's vendor-command ioctl and
 * copies each reply into its record. Every getter picks its row of a static command table and
 * hands it to run, which builds the optional one-byte selector input, calls send_mb_command and on
 * success copies the record's size out of the 128-byte reply. send_mb_asl_command lays out the
 * shared buffer as opcode word, input length, input bytes and then the vendor tail of status word,
 * output length and output area. The buffer is allocated by the first command, reused afterwards
 * and freed by the destructor.
 */
#include "nvdimmctl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nvdimm_platform.h"

// One mailbox command: its numbers, whether it sends the one-byte power-data selector,
// how many reply bytes its record takes and the name its error message carries.
struct CNvdimmCtl::Command {
    // Printed with the status when the command fails.
    const char* name;
    uint8_t opcode;
    uint8_t subOpcode;
    // Set only for the power-data command, which sends kPowerDataSelector as its single input
    // byte.
    bool powerSelector;
    // Bytes copied from the 128-byte reply, so it must not exceed 128; the records are 128 bytes
    // except the 32-byte health record.
    unsigned copyBytes;
};

namespace {

// Offsets inside the vendor tail.
constexpr unsigned kTailOutLength = 4;
// Reply data starts 8 bytes into the tail, after the status word and the output length at
// kTailOutLength.
constexpr unsigned kTailOutput = 8;
constexpr uint8_t kPowerDataSelector = 4;

// These indexes must match the row order in table().
enum CommandIndex {
    IDENTIFY,
    DEVICE_CHARACTER,
    POWER_POLICY,
    FEATURE_POLICY,
    PARTITION,
    IO_INIT,
    HEALTH,
    POWER
};

// The function-local static array is built on the first call and shared by every object.
const CNvdimmCtl::Command* table() {
    static const CNvdimmCtl::Command commands[] = {
        {"NV_GetIdentifyInfo", 1, 0, false, sizeof(identify_info_s)},
        {"NV_GetDeviceCharacter", 1, 1, false, sizeof(device_character_s)},
        {"NV_GetPowerMgmtPolicy", 4, 2, false, sizeof(power_mgmt_policy_s)},
        {"NV_GetFeatureConfigPolicy", 4, 6, false, sizeof(opt_conf_data_policy_s)},
        {"NV_GetDimmPartitionInfo", 6, 2, false, sizeof(dimm_partition_info_s)},
        {"NV_GetNVLXIoInitInfo", 6, 6, false, sizeof(nvlx_io_init_info_s)},
        {"NV_GetLogPageSmartHealthInfo", 8, 0, false, sizeof(smart_health_s)},
        {"NV_GetPowerData", 8, 3, true, sizeof(power_data_s)},
    };
    return commands;
}

}  // namespace

CNvdimmCtl::~CNvdimmCtl() {
    free(cmdBuffer);
    cmdBuffer = nullptr;
}

// The tail follows the 8-byte header of opcode word and input length plus the input bytes; 0 input
// bytes put it at offset 8, 1 byte at offset 9.
char* CNvdimmCtl::to_vendor_tail(char* buffer, int inputLength) { return buffer + inputLength + 8; }

int CNvdimmCtl::send_mb_command(mb_handle_t* handle, uint8_t opcode, uint8_t subOpcode, mb_payload_in_t* in,
                                mb_payload_out_t* out) {
    return send_mb_asl_command(handle, opcode, subOpcode, in, out);
}

int CNvdimmCtl::send_mb_asl_command(mb_handle_t* handle, uint8_t opcode, uint8_t subOpcode,
                                    mb_payload_in_t* in, mb_payload_out_t* out) {
    // The input area is 128 bytes; a longer size would read past it.
    if (in && in->size > kMbPayloadSize) return SEND_INPUT_TOO_LONG;
    if (!cmdBuffer) {
        // The largest layout is 8 header bytes, 128 input bytes and a 136-byte tail, 272 bytes in
        // all, well inside the 4096-byte buffer.
        cmdBuffer = static_cast<char*>(calloc(kBufferSize, 1));
        if (!cmdBuffer) return SEND_NO_BUFFER;
    }
    // Opcode in the low byte, sub-opcode in bits 15:8; e.g. the power-data command 8/3 gives
    // 0x0308.
    uint32_t opcodeWord = opcode | static_cast<uint32_t>(subOpcode) << 8;
    uint32_t inLength = in ? in->size : 0;
    memcpy(cmdBuffer, &opcodeWord, 4);
    memcpy(cmdBuffer + 4, &inLength, 4);
    if (inLength) memcpy(cmdBuffer + 8, in->data, inLength);

    char* tail = to_vendor_tail(cmdBuffer, static_cast<int>(inLength));
    uint32_t outLength = kMbPayloadSize;
    // A previous command's status and reply must not pass for this one's.
    memset(tail, 0, 4);
    memcpy(tail + kTailOutLength, &outLength, 4);
    memset(tail + kTailOutput, 0, kMbPayloadSize);

    int rc = nvdimm::ioctl(handle->fd, nvdimm::kVendorCommandIoctl, cmdBuffer);
    // errno is saved at once because the printf calls that follow may change it.
    int savedErrno = errno;
    if (rc < 0) {
        printf("ioctl rc: %d\n", rc);
        printf("errno: %s\n", strerror(savedErrno));
        return SEND_IOCTL_FAILED;
    }
    uint32_t firmwareStatus;
    memcpy(&firmwareStatus, tail, 4);
    // Any non-zero firmware status returns before the reply is copied, so out is left untouched.
    if (firmwareStatus != 0) return SEND_FIRMWARE_FAILED;
    if (out) {
        // The full 128 bytes are taken; the output length in the tail is not read back.
        memcpy(out->data, tail + kTailOutput, kMbPayloadSize);
        out->size = kMbPayloadSize;
    }
    return 0;
}

uint8_t CNvdimmCtl::run(const Command& command, mb_handle_t* handle, void* out) {
    mb_payload_out_t reply;
    // Zeroing first means a reply shorter than the record leaves zeros, not stack garbage.
    memset(&reply, 0, sizeof reply);
    mb_payload_in_t selector;
    mb_payload_in_t* input = nullptr;
    if (command.powerSelector) {
        memset(&selector, 0, sizeof selector);
        selector.size = 1;
        selector.data[0] = kPowerDataSelector;
        input = &selector;
    }
    uint8_t status =
        static_cast<uint8_t>(send_mb_command(handle, command.opcode, command.subOpcode, input, &reply));
    if (status != 0) {
        printf("%s error: %x\n", command.name, status);
        return status;
    }
    if (out) {
        memset(out, 0, command.copyBytes);
        memcpy(out, reply.data, command.copyBytes);
    }
    return 0;
}

uint8_t CNvdimmCtl::NV_GetIdentifyInfo(mb_handle_t* h, identify_info_s* out) {
    return run(table()[IDENTIFY], h, out);
}
uint8_t CNvdimmCtl::NV_GetDeviceCharacter(mb_handle_t* h, device_character_s* out) {
    return run(table()[DEVICE_CHARACTER], h, out);
}
uint8_t CNvdimmCtl::NV_GetPowerMgmtPolicy(mb_handle_t* h, power_mgmt_policy_s* out) {
    return run(table()[POWER_POLICY], h, out);
}
uint8_t CNvdimmCtl::NV_GetFeatureConfigPolicy(mb_handle_t* h, opt_conf_data_policy_s* out) {
    return run(table()[FEATURE_POLICY], h, out);
}
uint8_t CNvdimmCtl::NV_GetDimmPartitionInfo(mb_handle_t* h, dimm_partition_info_s* out) {
    return run(table()[PARTITION], h, out);
}
uint8_t CNvdimmCtl::NV_GetNVLXIoInitInfo(mb_handle_t* h, nvlx_io_init_info_s* out) {
    return run(table()[IO_INIT], h, out);
}
uint8_t CNvdimmCtl::NV_GetLogPageSmartHealthInfo(mb_handle_t* h, smart_health_s* out) {
    return run(table()[HEALTH], h, out);
}
uint8_t CNvdimmCtl::NV_GetPowerData(mb_handle_t* h, power_data_s* out) { return run(table()[POWER], h, out); }
