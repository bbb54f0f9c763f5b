#pragma once
// Console attribute sequences: for the screen only, never for a log.

constexpr const char* kReverse = "\033[7m";
constexpr const char* kBold = "\033[1m";
constexpr const char* kNormal = "\033[0m";
