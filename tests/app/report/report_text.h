#pragma once
// Reading a report's text back: its lines, and the value printed after a label.
#include <string>
#include <vector>

inline std::vector<std::string> reportLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The value of the first line that starts with label (it begins in column 38); "" when
// no line does.
inline std::string reportValue(const std::string& text, const std::string& label) {
    for (const std::string& line : reportLines(text))
        if (line.compare(0, label.size(), label) == 0 && line.size() >= 37) return line.substr(37);
    return "";
}
