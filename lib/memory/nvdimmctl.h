#pragma once
// Vendor mailbox commands of the persistent-memory DIMMs, sent through the NVDIMM driver's
// vendor-command ioctl on the caller's open device node. One object per pass of one thread;
// its command buffer is allocated by the first command and reused by the later ones.
#include <cstdint>

#include "nvdimm_records.h"

class CNvdimmCtl {
public:
    // Results of send_mb_asl_command besides 0 (success).
    enum SendResult {
        SEND_NO_BUFFER = -1,       // the command buffer could not be allocated
        SEND_IOCTL_FAILED = 1,     // the driver refused the request
        SEND_FIRMWARE_FAILED = 2,  // the DIMM answered with a non-zero status
        SEND_INPUT_TOO_LONG = 3,   // more than 128 input bytes: nothing sent
    };

    CNvdimmCtl() = default;
    ~CNvdimmCtl();
    CNvdimmCtl(const CNvdimmCtl&) = delete;
    CNvdimmCtl& operator=(const CNvdimmCtl&) = delete;

    // The status word of the vendor tail that follows inputLength input bytes.
    static char* to_vendor_tail(char* buffer, int inputLength);

    int send_mb_command(mb_handle_t* handle, uint8_t opcode, uint8_t subOpcode, mb_payload_in_t* in,
                        mb_payload_out_t* out);
    int send_mb_asl_command(mb_handle_t* handle, uint8_t opcode, uint8_t subOpcode, mb_payload_in_t* in,
                            mb_payload_out_t* out);

    // 0 on success, else the low byte of the send result; the record is written on success only.
    uint8_t NV_GetIdentifyInfo(mb_handle_t* handle, identify_info_s* out);
    uint8_t NV_GetDeviceCharacter(mb_handle_t* handle, device_character_s* out);
    uint8_t NV_GetPowerMgmtPolicy(mb_handle_t* handle, power_mgmt_policy_s* out);
    uint8_t NV_GetFeatureConfigPolicy(mb_handle_t* handle, opt_conf_data_policy_s* out);
    uint8_t NV_GetDimmPartitionInfo(mb_handle_t* handle, dimm_partition_info_s* out);
    uint8_t NV_GetNVLXIoInitInfo(mb_handle_t* handle, nvlx_io_init_info_s* out);
    uint8_t NV_GetLogPageSmartHealthInfo(mb_handle_t* handle, smart_health_s* out);
    uint8_t NV_GetPowerData(mb_handle_t* handle, power_data_s* out);

    static constexpr unsigned kBufferSize = 4096;
    struct Command;

private:
    uint8_t run(const Command& command, mb_handle_t* handle, void* out);

    char* cmdBuffer = nullptr;
};
