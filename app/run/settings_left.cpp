/*
 * Builds the wording of the not-restored lines: place lists that vanish when every tried place is
 * named, a test for read-back-as-found, and a grouping of the changed places by the value left, in
 * first-seen order.
 */
#include "settings_left.h"

namespace settingsleft {

const char kUnknown[] = "unknown";
const char kNotSaved[] = "its setting could not be saved";
const char kRegisterFailed[] = "the register could not be changed";

std::string placesText(const std::string& unit, const std::vector<unsigned>& places, size_t tried) {
    // Only the counts are compared: places {1, 5} of 8 tried give " on processors 1, 5", while 8
    // places of 8 give nothing.
    if (places.empty() || places.size() == tried) return "";
    std::string text = " on " + unit + (places.size() == 1 ? " " : "s ");
    for (size_t i = 0; i < places.size(); ++i) text += (i ? ", " : "") + std::to_string(places[i]);
    return text;
}

// An unreadable value never counts as found, even when the found value is also unknown.
bool asFound(const SettingLeft& left) { return left.value != kUnknown && left.value == left.found; }

std::vector<std::pair<std::string, std::vector<unsigned>>> byValue(const std::vector<SettingLeft>& left) {
    std::vector<std::pair<std::string, std::vector<unsigned>>> groups;
    for (const SettingLeft& l : left) {
        if (asFound(l)) continue;
        auto group = groups.begin();
        while (group != groups.end() && group->first != l.value) ++group;
        if (group == groups.end()) group = groups.insert(groups.end(), {l.value, {}});
        group->second.push_back(l.place);
    }
    return groups;
}

}  // namespace settingsleft
