#pragma once
// The words of the lines about settings a run could not make or put back: where (which
// processors or cores of a package), and the value a setting was left with.
//
// Only a setting left other than it was found is "not restored": a write-back that failed
// where another put the shared register back, or of a value the run never changed, leaves
// the machine as found, and its failed write is named by the hardware access alone.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A setting whose write-back failed, at one place of its package (a processor's OS number,
// a core): the value it holds there once every write-back is done, and the one the run found.
struct SettingLeft {
    unsigned place;
    std::string value;  // as the line shows it; settingsleft::kUnknown when it cannot be read
    std::string found;  // in the same words; settingsleft::kUnknown when it was not saved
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

// Whether a setting reads back as it was found: then it is not left changed.
bool asFound(const SettingLeft& left);

// The places left other than found, grouped by the value left in them, in the order the
// values first appear.
std::vector<std::pair<std::string, std::vector<unsigned>>> byValue(const std::vector<SettingLeft>& left);

}  // namespace settingsleft
