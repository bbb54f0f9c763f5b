#pragma once
// How often a text holds a part (overlapping places counted): lines a run printed once,
// warnings a log gave once per episode.
#include <string>

inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
