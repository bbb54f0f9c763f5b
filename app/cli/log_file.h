#pragma once
// One log file, written straight through to the file. It is opened without following a
// link planted at its (predictable) path, and a write that fails (a full disk) costs
// the entries it carried, not the rest of the run: one warning, then the log goes on
// as soon as writes succeed again.
#include <string>

class LogFile {
public:
    LogFile() = default;
    ~LogFile() { close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates or truncates the file; false when it cannot be opened (a link included).
    bool open(const std::string& path);
    bool is_open() const { return m_fd >= 0; }
    void close();
    // Writes the whole text; callers serialise their writes.
    void write(const std::string& text);
    LogFile& operator<<(const std::string& text) {
        write(text);
        return *this;
    }

private:
    int m_fd = -1;
    std::string m_path;
    bool m_failing = false;  // warned already; silent until a write succeeds
};
