// The lines about the settings a run leaves as they are: one line each, never suppressed, on
// standard error beside the hardware access's own lines and in the message log. A setting
// the run changed and could not put back also fails the run.
#include <iostream>

#include "zorcli.h"

void ZORCli::reportSetting(unsigned pkg, const std::string& text) {
    const std::string line = "CPU_" + std::to_string(pkg) + ": " + text + "\n";
    std::lock_guard<std::mutex> hold(m_msgLock);
    std::cout.flush();
    std::cerr << line << std::flush;
    writeMsgLog(line);
}

void ZORCli::reportNotRestored(unsigned pkg, const std::string& what, const std::string& why,
                               const std::vector<SettingLeft>& left, size_t tried, const std::string& unit) {
    for (const auto& group : settingsleft::byValue(left)) {
        m_settingLeftChanged = true;
        reportSetting(pkg, what + " not restored" + settingsleft::placesText(unit, group.second, tried) +
                               ": " + why + "; value left: " + group.first);
    }
}
