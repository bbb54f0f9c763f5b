#pragma once
// The command line as key/value pairs: a token is a key; the next token is its value
// unless it begins with "-". A repeated key keeps its first place and takes the later
// value, so the first unknown key can be named in command-line order.
#include <string>
#include <utility>
#include <vector>

class CmdLineTokens {
public:
    CmdLineTokens(int argc, char** argv);

    bool has(const std::string& key) const;
    // The value of a present key ("" when it has none).
    const std::string& value(const std::string& key) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};
