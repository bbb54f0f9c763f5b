#pragma once
// The words of the lines about settings a run could not make or put back: where (which
// processors or cores of a package), and the value a setting was left with.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A setting the run could not put back, at one place of its package (a processor's OS
// number, a core), and the value it holds there now.
struct SettingLeft {
    unsigned place;
    std::string value;  // as the line shows it; settingsleft::kUnknown when it cannot be read
};

namespace settingsleft {

// The value of a setting that cannot be read.
extern const char kUnknown[];
// Why a setting was not made or not put back.
extern const char kNotSaved[];
extern const char kRegisterFailed[];

// " on processor 3", " on processors 1, 5" (unit "processor"); nothing when the places are
// all the `tried` places: then the line is about the package as a whole.
std::string placesText(const std::string& unit, const std::vector<unsigned>& places, size_t tried);

// The places grouped by the value left in them, in the order the values first appear.
std::vector<std::pair<std::string, std::vector<unsigned>>> byValue(const std::vector<SettingLeft>& left);

}  // namespace settingsleft
