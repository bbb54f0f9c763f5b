#pragma once
// How often a text holds a part (overlapping places counted): lines a run printed once,
// warnings a log gave once per episode; and the lines that hold it.
#include <sstream>
#include <string>
#include <vector>

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The whole lines of a text (each with its newline) that hold the part, in order.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line + "\n");
    return lines;
}
