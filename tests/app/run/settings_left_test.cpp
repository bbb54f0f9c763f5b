// Which failed write-backs leave a setting changed, and how they group into lines: a place
// that reads back as it was found is no line; one that cannot be read back, or whose found
// value is not known, always is.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings_left.h"

namespace {

using Groups = std::vector<std::pair<std::string, std::vector<unsigned>>>;

TEST(SettingsLeft, OnlyPlacesLeftOtherThanFoundAreGroupedByValue) {
    const std::string unknown = settingsleft::kUnknown;
    const struct {
        const char* name;
        std::vector<SettingLeft> left;
        Groups groups;
    } cases[] = {
        {"as found", {{0, "on", "on"}, {4, "on", "on"}}, {}},
        {"changed", {{0, "off", "on"}}, {{"off", {0}}}},
        {"unreadable", {{0, unknown, "on"}}, {{unknown, {0}}}},
        {"not saved, unreadable", {{0, unknown, unknown}}, {{unknown, {0}}}},
        {"not saved", {{0, "0x0000000000000377", unknown}}, {{"0x0000000000000377", {0}}}},
        {"mixed, in the order the values first appear",
         {{1, "on", "off"}, {2, "off", "off"}, {3, unknown, "off"}, {5, "on", "off"}},
         {{"on", {1, 5}}, {unknown, {3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settingsleft::byValue(c.left), c.groups);
    }
}

}  // namespace
