#pragma once
// Regular-expression checks for the tests, compiled in one object: the standard regex
// templates cost seconds in every file that expands them (tens under the sanitizers).
// Patterns are ECMAScript, as std::regex takes them.
#include <string>
#include <vector>

namespace textpattern {

// The whole text matches.
bool matches(const std::string& text, const std::string& pattern);

// The first match in text: its groups (0: the whole match) and the text behind it.
bool search(const std::string& text, const std::string& pattern, std::vector<std::string>& groups,
            std::string& rest);

// Every match replaced (format as std::regex_replace takes it).
std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& with);

}  // namespace textpattern
