#pragma once
// One log file, written straight through to the file. It is opened without following a
// link planted at its (predictable) path and without waiting on anything but a regular
// file. It only ever holds whole lines: a write that fails (a full disk) is taken back
// out to the end of the last whole line, so a reader never meets a torn row; it costs the
// entries it carried, not the rest of the run: one warning, then the log goes on as soon
// as writes succeed again.
// Its opening (what a reader needs first to make sense of the rest, written from the
// file's emptying until endOpening()) is not dropped that way: what of it cannot be written
// is kept and goes first into the next write that succeeds, so the log never starts in the
// middle.
#include <string>

class LogFile {
public:
    LogFile() = default;
    ~LogFile() { close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens or creates the file, leaving its content; false when the path is not a
    // regular file (a link, a FIFO, a device) or cannot be opened.
    bool openKept(const std::string& path);
    // Empties the opened file, which starts its opening again; false when it cannot be cut.
    bool truncate();
    // Opens, creates or empties the file.
    bool open(const std::string& path) { return openKept(path) && truncate(); }
    bool is_open() const { return m_fd >= 0; }
    // Nothing written, and no opening kept for the top.
    bool empty() const { return m_end == 0 && m_kept.empty(); }
    // Opening text waits for the next write that succeeds.
    bool keepsOpening() const { return !m_kept.empty(); }
    // What is written from now on is lost when it cannot be written; call it at a line end.
    void endOpening() { m_opening = false; }
    void close();
    // Writes the whole text, after any opening kept; callers serialise their writes.
    void write(const std::string& text);
    LogFile& operator<<(const std::string& text) {
        write(text);
        return *this;
    }

private:
    int writeAll(const std::string& text);
    bool takeBackPartialLine();

    int m_fd = -1;
    std::string m_path;
    off_t m_end = 0;         // where the next write goes
    off_t m_lineEnd = 0;     // end of the last whole line
    std::string m_tail;      // what the file holds after its last whole line
    bool m_opening = true;   // what fails to be written is kept, not lost
    std::string m_kept;      // the opening that could not be written yet
    bool m_failing = false;  // warned already; silent until a write succeeds
};
