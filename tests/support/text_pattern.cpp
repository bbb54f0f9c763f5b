#include "text_pattern.h"

#include <map>
#include <mutex>
#include <regex>

namespace textpattern {
namespace {

// Tests apply the same few patterns to many lines: each is compiled once.
const std::regex& compiled(const std::string& pattern) {
    static std::mutex lock;
    static std::map<std::string, std::regex> cache;
    std::lock_guard<std::mutex> hold(lock);
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.emplace(pattern, std::regex(pattern)).first;
    return it->second;
}

}  // namespace

bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, compiled(pattern));
}

bool search(const std::string& text, const std::string& pattern, std::vector<std::string>& groups,
            std::string& rest) {
    std::smatch m;
    if (!std::regex_search(text, m, compiled(pattern))) return false;
    std::string after = m.suffix();  // text and rest may be one string
    groups.assign(m.begin(), m.end());
    rest = std::move(after);
    return true;
}

std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& with) {
    return std::regex_replace(text, compiled(pattern), with);
}

}  // namespace textpattern
