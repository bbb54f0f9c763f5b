#pragma once
// Request and reply records of the persistent-memory DIMM mailbox. Every payload record is
// the packed little-endian byte image of one command's reply; only the named fields are
// used, the rest is kept as filler so that each field sits at its byte position.
#include <cstddef>
#include <cstdint>

struct mb_handle_t {
    int fd;  // the caller's open descriptor of the DIMM's device node
};

constexpr unsigned kMbPayloadSize = 128;

struct mb_payload_in_t {
    uint8_t size;
    uint8_t data[kMbPayloadSize];
};

struct mb_payload_out_t {
    uint8_t size;
    uint8_t data[kMbPayloadSize];
};

#pragma pack(push, 1)

struct identify_info_s {
    uint16_t vendor_id;
    uint16_t device_id;
    uint16_t revision_id;
    uint8_t rsvd0[2];
    uint8_t fw_revision[5];
    uint8_t rsvd1[19];
    uint32_t raw_capacity;  // 4 KiB units
    uint8_t rsvd2[2];
    uint32_t serial_number;
    uint8_t rsvd3[20];
    uint32_t sku;
    uint8_t rsvd4[2];
    uint16_t api_version;  // major in 15:8, minor in 7:0
    uint8_t rsvd5[58];
};

struct device_character_s {
    uint16_t ctrl_shutdown_temp;
    uint16_t media_shutdown_temp;
    uint16_t media_start_temp;
    uint16_t media_stop_temp;
    uint16_t ctrl_start_temp;
    uint16_t ctrl_stop_temp;
    uint16_t max_avg_power_limit;    // mW
    uint16_t max_mbb_power_limit;    // mW
    uint32_t max_mbb_time_constant;  // ms
    uint8_t rsvd0[4];
    uint32_t max_power_report_time_constant;  // ms
    uint8_t rsvd1[100];
};

struct power_mgmt_policy_s {
    uint8_t rsvd0[3];
    uint16_t avg_power_limit;  // mW
    uint8_t rsvd1;
    uint8_t mbb_enabled;
    uint16_t mbb_power_limit;    // mW
    uint32_t mbb_time_constant;  // ms
    uint8_t rsvd2[115];
};

struct opt_conf_data_policy_s {
    uint8_t rsvd0[4];
    uint32_t power_report_time_constant;  // ms
    uint8_t rsvd1[120];
};

struct dimm_partition_info_s {
    uint32_t volatile_capacity;  // 4 KiB units
    uint8_t rsvd0[12];
    uint32_t persistent_capacity;
    uint8_t rsvd1[12];
    uint32_t raw_capacity;
    uint8_t rsvd2[92];
};

struct nvlx_io_init_info_s {
    uint8_t speed_code;  // 0..6: 1600, 1866, 2133, 2400, 2666, 2933, 3200 MT/s
    uint8_t rsvd0[127];
};

struct smart_health_s {
    uint8_t rsvd0[11];
    uint8_t alarm_trips;  // bits 1 and 2 are the monitor's events
    uint16_t media_temp;
    uint16_t ctrl_temp;
    uint8_t rsvd1[16];
};

struct power_data_s {
    uint16_t power;  // mW
    uint16_t power_12v;
    uint16_t power_1v2;
    uint8_t rsvd0[122];
};

#pragma pack(pop)

static_assert(sizeof(identify_info_s) == 128 && offsetof(identify_info_s, device_id) == 2 &&
                  offsetof(identify_info_s, revision_id) == 4 &&
                  offsetof(identify_info_s, fw_revision) == 8 &&
                  offsetof(identify_info_s, raw_capacity) == 32 &&
                  offsetof(identify_info_s, serial_number) == 38 && offsetof(identify_info_s, sku) == 62 &&
                  offsetof(identify_info_s, api_version) == 68,
              "identify record layout");
static_assert(sizeof(device_character_s) == 128 && offsetof(device_character_s, ctrl_stop_temp) == 10 &&
                  offsetof(device_character_s, max_avg_power_limit) == 12 &&
                  offsetof(device_character_s, max_mbb_time_constant) == 16 &&
                  offsetof(device_character_s, max_power_report_time_constant) == 24,
              "device characteristics layout");
static_assert(sizeof(power_mgmt_policy_s) == 128 && offsetof(power_mgmt_policy_s, avg_power_limit) == 3 &&
                  offsetof(power_mgmt_policy_s, mbb_enabled) == 6 &&
                  offsetof(power_mgmt_policy_s, mbb_power_limit) == 7 &&
                  offsetof(power_mgmt_policy_s, mbb_time_constant) == 9,
              "power management policy layout");
static_assert(sizeof(opt_conf_data_policy_s) == 128 &&
                  offsetof(opt_conf_data_policy_s, power_report_time_constant) == 4,
              "feature configuration policy layout");
static_assert(sizeof(dimm_partition_info_s) == 128 &&
                  offsetof(dimm_partition_info_s, persistent_capacity) == 16 &&
                  offsetof(dimm_partition_info_s, raw_capacity) == 32,
              "partition record layout");
static_assert(sizeof(nvlx_io_init_info_s) == 128, "I/O initialisation record layout");
static_assert(sizeof(smart_health_s) == 32 && offsetof(smart_health_s, alarm_trips) == 11 &&
                  offsetof(smart_health_s, media_temp) == 12 && offsetof(smart_health_s, ctrl_temp) == 14,
              "health record layout");
static_assert(sizeof(power_data_s) == 128 && offsetof(power_data_s, power_1v2) == 4, "power data layout");

// A DIMM temperature word: bit 15 the sign, bits 13:0 the magnitude in 1/16 degree C.
inline double nvTemperature(uint16_t word) {
    double magnitude = (word & 0x3FFF) * 0.0625;
    return (word & 0x8000) ? -magnitude : magnitude;
}
