/*
 * Builds the report's fixed-width lines: labels padded to the field, banners around a padded
 * title, and the on/off words.
 */
#include "report_format.h"

namespace report {

namespace {

std::string padded(const std::string& text, int width) {
    // Text already at or beyond the width is returned uncut, so a long label pushes the value
    // right.
    return int(text.size()) >= width ? text : text + std::string(size_t(width) - text.size(), ' ');
}

}  // namespace

std::string valueLine(const std::string& label, const std::string& value) {
    return padded(label, kLabelWidth) + " " + value + "\n";
}

std::string labelLine(const std::string& label) { return padded(label, kLabelWidth) + "\n"; }

std::string banner(const std::string& title) {
    return std::string(33, '>') + padded(title, kTitleWidth) + std::string(33, '<') + "\n";
}

std::string enabledText(bool on) { return on ? "Enabled" : "Disabled"; }

std::string yesNo(bool on) { return on ? "Yes" : "No"; }

}  // namespace report
