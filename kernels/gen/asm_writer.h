/*
 * Builds assembly text in memory: instructions indented by two spaces, labels followed by a colon,
 * directives flush left, one per line; str() returns everything written so far.
 */
#pragma once
#include <sstream>
#include <string>

// Collects the lines of one assembly source.
class AsmWriter {
public:
    void ins(const std::string& text) { out_ << "  " << text << "\n"; }
    void label(const std::string& name) { out_ << name << ":\n"; }
    void directive(const std::string& text) { out_ << text << "\n"; }
    void blank() { out_ << "\n"; }
    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

std::string hex(unsigned long long value);
