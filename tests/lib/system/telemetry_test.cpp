/*
 * Checks the telemetry header's lookup tables and constants: every row of each name table holds a
 * non-empty name, a few rows sit at their expected indices, the completion-code table runs in code
 * order, and the fixed byte identifiers and the not-a-number constant hold their values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "telemetry.h"

namespace {

template <size_t N>
void expectAllNamed(const char* const (&table)[N], const char* tableName) {
    for (size_t i = 0; i < N; ++i) {
        ASSERT_NE(table[i], nullptr) << tableName << " " << i;
        EXPECT_GT(std::strlen(table[i]), 0u) << tableName << " " << i;
    }
}

TEST(Telemetry, NameTablesHaveEveryRow) {
    expectAllNamed(telemetry::IPMI_ADDITIONAL_DEVICE_SUPPORT, "device support");
    expectAllNamed(telemetry::ENTITY_ID, "entity");
    expectAllNamed(telemetry::SDR_SENSOR_TYPE, "sensor type");
    expectAllNamed(telemetry::SDR_SENSOR_UNITS_RATE, "unit rate");
    expectAllNamed(telemetry::SDR_SENSOR_UNITS, "unit");
    EXPECT_STREQ(telemetry::ENTITY_ID[0x42], "baseboard / main system board");
    EXPECT_STREQ(telemetry::SDR_SENSOR_TYPE[0x2C], "FRU State");
    EXPECT_STREQ(telemetry::SDR_SENSOR_UNITS[92], "grams");
}

TEST(Telemetry, CompletionCodesInOrder) {
    uint32_t expected = 0x00;
    for (const auto& row : telemetry::IPMI_COMPLETION_CODE_STRINGS) {
        EXPECT_EQ(row.code, expected);
        ASSERT_NE(row.text, nullptr);
        // Codes must run 0x00, then 0xC0 up one at a time through 0xD6, then 0xFF: after 0x00 the
        // next expected code is 0xC0, after 0xD6 it is 0xFF, and otherwise it goes up by one, so
        // any row after 0xFF would be expected at 0x100.
        expected = expected == 0x00 ? 0xC0 : expected == 0xD6 ? 0xFF : expected + 1;
    }
}

TEST(Telemetry, Constants) {
    EXPECT_TRUE(std::isnan(telemetry::nan));
    const uint8_t dell[3] = {0xA2, 0x02, 0x00};
    EXPECT_EQ(std::memcmp(telemetry::DellID, dell, 3), 0);
    const uint8_t zero[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(telemetry::VarnoID, zero, 3), 0);
}

}  // namespace
