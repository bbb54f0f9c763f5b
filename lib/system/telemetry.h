/*
 * Lookup tables that turn IPMI numeric codes into readable names, plus a NaN constant and two
 * three-byte enterprise identifiers. The completion codes are code/text pairs that must be
 * searched by code. Each of the other tables is indexed directly by its code, and its size
 * constant is one past the highest code it names. A caller has to check that a code is below that
 * constant before indexing. Everything is static at namespace scope and so has internal linkage,
 * which means no definition clashes however many sources include the header.
 */
#pragma once
// Name tables of the IPMI codes (completion codes, device support bits, entity IDs,
// sensor types, unit rates and units) and a few constants for telemetry reporting.
// Each source that includes this header gets its own copy.
#include <cstdint>
#include <limits>

namespace telemetry {

// Pairs a completion code with its text. The codes are sparse (0x00, then 0xC0 to 0xD6, then
// 0xFF), so this cannot be a direct-index array.
struct ipmi_completion_code_string {
    // Wider than the byte-sized codes it holds, so a lookup can compare a uint32_t without a cast.
    uint32_t code;
    const char* text;
};

// The size is fixed at 25, so adding an entry without raising it fails to compile. Removing one
// would leave a trailing entry with code 0 and a null text, which would shadow nothing but would
// match a search for 0 after the real 0x00 entry.
static const ipmi_completion_code_string IPMI_COMPLETION_CODE_STRINGS[25] = {
    // clang-format off
    {0x00, "Command completed normally"},
    {0xC0, "Node busy"},
    {0xC1, "Invalid command"},
    {0xC2, "Command invalid for given LUN"},
    {0xC3, "Timeout while processing command"},
    {0xC4, "Out of space"},
    {0xC5, "Reservation canceled or invalid reservation ID"},
    {0xC6, "Request data truncated"},
    {0xC7, "Request data length invalid"},
    {0xC8, "Request data field length limit exceeded"},
    {0xC9, "Parameter out of range"},
    {0xCA, "Cannot return number of requested data bytes"},
    {0xCB, "Requested sensor, data, or record not present"},
    {0xCC, "Invalid data field in request"},
    {0xCD, "Command illegal for specified sensor or record type"},
    {0xCE, "Command response could not be provided"},
    {0xCF, "Cannot execute duplicated request"},
    {0xD0, "Command response could not be provided: SDR repository in update mode"},
    {0xD1, "Command response could not be provided: device in firmware update mode"},
    {0xD2, "Command response could not be provided: BMC initialization or initialization agent in progress"},
    {0xD3, "Destination unavailable"},
    {0xD4, "Cannot execute command: insufficient privilege level or other security-based restriction"},
    {0xD5, "Cannot execute command: command, or request parameter(s), not supported in present state"},
    {0xD6, "Cannot execute command: parameter is illegal because command sub-function has been disabled or is unavailable"},
    {0xFF, "Unspecified error"},
    // clang-format on
};

// Bits 0 to 7 of the additional-device-support byte of the Get Device ID response.
static const char* const IPMI_ADDITIONAL_DEVICE_SUPPORT[8] = {
    "Sensor Device",       "SDR Repository Device", "SEL Device", "FRU Inventory Device",
    "IPMB Event Receiver", "IPMB Event Generator",  "Bridge",     "Chassis Device",
};

// 67 is 0x43, one past 0x42, the last ID named. Some names repeat ("peripheral bay" at 0x05 and
// 0x1B, "air inlet" at 0x37 and 0x40), so a name cannot be mapped back to a single ID.
constexpr int ENTITY_ID_MAX = 67;
// Indexed directly by entity ID. An ID of ENTITY_ID_MAX or above has no name here and must not be
// used as an index.
static const char* const ENTITY_ID[ENTITY_ID_MAX] = {
    "unspecified",                                           // 0x00
    "other",                                                 // 0x01
    "unknown",                                               // 0x02
    "processor",                                             // 0x03
    "disk or disk bay",                                      // 0x04
    "peripheral bay",                                        // 0x05
    "system management module",                              // 0x06
    "system board",                                          // 0x07
    "memory module",                                         // 0x08
    "processor module",                                      // 0x09
    "power supply",                                          // 0x0A
    "add-in card",                                           // 0x0B
    "front panel board",                                     // 0x0C
    "back panel board",                                      // 0x0D
    "power system board",                                    // 0x0E
    "drive backplane",                                       // 0x0F
    "system internal expansion board",                       // 0x10
    "other system board",                                    // 0x11
    "processor board",                                       // 0x12
    "power unit / power domain",                             // 0x13
    "power module / DC-to-DC converter",                     // 0x14
    "power management / power distribution board",           // 0x15
    "chassis back panel board",                              // 0x16
    "system chassis",                                        // 0x17
    "sub-chassis",                                           // 0x18
    "other chassis board",                                   // 0x19
    "disk drive bay",                                        // 0x1A
    "peripheral bay",                                        // 0x1B
    "device bay",                                            // 0x1C
    "fan / cooling device",                                  // 0x1D
    "cooling unit / cooling domain",                         // 0x1E
    "cable / interconnect",                                  // 0x1F
    "memory device",                                         // 0x20
    "system management software",                            // 0x21
    "system firmware",                                       // 0x22
    "operating system",                                      // 0x23
    "system bus",                                            // 0x24
    "group",                                                 // 0x25
    "remote (out of band) management communication device",  // 0x26
    "external environment",                                  // 0x27
    "battery",                                               // 0x28
    "processing blade",                                      // 0x29
    "connectivity switch",                                   // 0x2A
    "processor/memory module",                               // 0x2B
    "I/O module",                                            // 0x2C
    "processor/IO module",                                   // 0x2D
    "management controller firmware",                        // 0x2E
    "IPMI channel",                                          // 0x2F
    "PCI bus",                                               // 0x30
    "PCI Express bus",                                       // 0x31
    "SCSI bus (parallel)",                                   // 0x32
    "SATA / SAS bus",                                        // 0x33
    "processor / front-side bus",                            // 0x34
    "real time clock (RTC)",                                 // 0x35
    "reserved",                                              // 0x36
    "air inlet",                                             // 0x37
    "reserved",                                              // 0x38
    "reserved",                                              // 0x39
    "reserved",                                              // 0x3A
    "reserved",                                              // 0x3B
    "reserved",                                              // 0x3C
    "reserved",                                              // 0x3D
    "reserved",                                              // 0x3E
    "reserved",                                              // 0x3F
    "air inlet",                                             // 0x40
    "processor / CPU",                                       // 0x41
    "baseboard / main system board",                         // 0x42
};

// 45 is 0x2D, one past 0x2C, the last sensor type named.
constexpr int SDR_SENSOR_TYPE_MAX = 45;
// Indexed directly by sensor type. Index 0x00 is "reserved", so a type of 0 still yields a string.
static const char* const SDR_SENSOR_TYPE[SDR_SENSOR_TYPE_MAX] = {
    "reserved",                       // 0x00
    "Temperature",                    // 0x01
    "Voltage",                        // 0x02
    "Current",                        // 0x03
    "Fan",                            // 0x04
    "Physical Security",              // 0x05
    "Platform Security",              // 0x06
    "Processor",                      // 0x07
    "Power Supply",                   // 0x08
    "Power Unit",                     // 0x09
    "Cooling Device",                 // 0x0A
    "Other",                          // 0x0B
    "Memory",                         // 0x0C
    "Drive Slot / Bay",               // 0x0D
    "POST Memory Resize",             // 0x0E
    "System Firmware Progress",       // 0x0F
    "Event Logging Disabled",         // 0x10
    "Watchdog 1",                     // 0x11
    "System Event",                   // 0x12
    "Critical Interrupt",             // 0x13
    "Button / Switch",                // 0x14
    "Module / Board",                 // 0x15
    "Microcontroller / Coprocessor",  // 0x16
    "Add-in Card",                    // 0x17
    "Chassis",                        // 0x18
    "Chip Set",                       // 0x19
    "Other FRU",                      // 0x1A
    "Cable / Interconnect",           // 0x1B
    "Terminator",                     // 0x1C
    "System Boot Initiated",          // 0x1D
    "Boot Error",                     // 0x1E
    "OS Boot",                        // 0x1F
    "OS Critical Stop",               // 0x20
    "Slot / Connector",               // 0x21
    "System ACPI Power State",        // 0x22
    "Watchdog 2",                     // 0x23
    "Platform Alert",                 // 0x24
    "Entity Presence",                // 0x25
    "Monitor ASIC / IC",              // 0x26
    "LAN",                            // 0x27
    "Management Subsystem Health",    // 0x28
    "Battery",                        // 0x29
    "Session Audit",                  // 0x2A
    "Version Change",                 // 0x2B
    "FRU State",                      // 0x2C
};

// Eight entries cover every rate value from 0 to 7. Index 7 is the "reserved" entry.
constexpr int SDR_SENSOR_UNITS_RATE_MAX = 8;
// Indexed directly by rate value, from "none" at 0 to "per day" at 6.
static const char* const SDR_SENSOR_UNITS_RATE[SDR_SENSOR_UNITS_RATE_MAX] = {
    "none", "per us", "per ms", "per s", "per minute", "per hour", "per day", "reserved",
};

// 93 is one past 92, the last unit named ("grams").
constexpr int SDR_SENSOR_UNITS_MAX = 93;
// Indexed directly by unit code, with the trailing comments marking each group of five. For
// example, code 18 is "RPM", the fourth entry in the 15-19 group.
static const char* const SDR_SENSOR_UNITS[SDR_SENSOR_UNITS_MAX] = {
    "unspecified",
    "degrees C",
    "degrees F",
    "degrees K",
    "Volts",  // 0-4
    "Amps",
    "Watts",
    "Joules",
    "Coulombs",
    "VA",  // 5-9
    "Nits",
    "lumen",
    "lux",
    "Candela",
    "kPa",  // 10-14
    "PSI",
    "Newton",
    "CFM",
    "RPM",
    "Hz",  // 15-19
    "microsecond",
    "millisecond",
    "second",
    "minute",
    "hour",  // 20-24
    "day",
    "week",
    "mil",
    "inches",
    "feet",  // 25-29
    "cu in",
    "cu feet",
    "mm",
    "cm",
    "m",  // 30-34
    "cu cm",
    "cu m",
    "liters",
    "fluid ounce",
    "radians",  // 35-39
    "steradians",
    "revolutions",
    "cycles",
    "gravities",
    "ounce",  // 40-44
    "pound",
    "ft-lb",
    "oz-in",
    "gauss",
    "gilberts",  // 45-49
    "henry",
    "millihenry",
    "farad",
    "microfarad",
    "ohms",  // 50-54
    "siemens",
    "mole",
    "becquerel",
    "PPM",
    "reserved",  // 55-59
    "Decibels",
    "DbA",
    "DbC",
    "gray",
    "sievert",  // 60-64
    "color temp deg K",
    "bit",
    "kilobit",
    "megabit",
    "gigabit",  // 65-69
    "byte",
    "kilobyte",
    "megabyte",
    "gigabyte",
    "word",  // 70-74
    "dword",
    "qword",
    "line",
    "hit",
    "miss",  // 75-79
    "retry",
    "reset",
    "overrun / overflow",
    "underrun",
    "collision",  // 80-84
    "packets",
    "messages",
    "characters",
    "error",
    "correctable error",  // 85-89
    "uncorrectable error",
    "fatal error",
    "grams",  // 90-92
};

// A quiet NaN compares unequal to every value, itself included, so callers must test for it with
// std::isnan rather than with ==.
static const double nan = std::numeric_limits<double>::quiet_NaN();

// IANA enterprise numbers, least significant byte first. The maker's number is not
// known to this program and stays zero.
static const uint8_t VarnoID[3] = {0x00, 0x00, 0x00};
// Three bytes, least significant first: 0xA2 + 0x02 × 256 + 0x00 × 65536 = 674.
static const uint8_t DellID[3] = {0xA2, 0x02, 0x00};  // 674

}  // namespace telemetry
