#include "log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

bool LogFile::openKept(const std::string& path) {
    close();
    // Non-blocking: opening a FIFO with no reader would otherwise wait for one, where no
    // stop signal reaches the program.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0)) {
        ::close(fd);
        fd = -1;
    }
    m_fd = fd;
    m_path = path;
    return m_fd >= 0;
}

bool LogFile::truncate() {
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) return false;
    m_end = 0;
    m_lineEnd = 0;
    m_tail.clear();
    m_opening = true;
    m_kept.clear();
    m_failing = false;
    return true;
}

void LogFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// The kept opening and the text go in one write: both land, in that order, or neither does.
void LogFile::write(const std::string& text) {
    if (m_fd < 0 || text.empty()) return;
    std::string joined;
    if (!m_kept.empty()) joined = m_kept + text;
    const std::string& out = m_kept.empty() ? text : joined;
    const int error = writeAll(out);
    if (error == 0) {
        const size_t lastNewline = out.rfind('\n');
        if (lastNewline == std::string::npos) {
            m_tail += out;
        } else {
            m_lineEnd = m_end - static_cast<off_t>(out.size() - 1 - lastNewline);
            m_tail = out.substr(lastNewline + 1);
        }
        m_kept.clear();
        m_failing = false;
        return;
    }
    // The line the opening had begun is cut out with the rest, so it is kept whole.
    if (takeBackPartialLine()) {
        if (m_opening) m_kept = m_tail + out;
        m_tail.clear();
    }
    if (!m_failing)
        std::cerr << "Warning: cannot write the log " << m_path << " (" << std::strerror(error)
                  << "); its entries are lost until it can be written again.\n";
    m_failing = true;
}

// 0, or the error that stopped the write part of the way.
int LogFile::writeAll(const std::string& text) {
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        next += n;
        left -= static_cast<size_t>(n);
        m_end += n;
    }
    return 0;
}

// The file is cut back to its last line end: the rest of a row written in part would
// otherwise be glued to whatever the next successful write brings. False when the cut
// fails and the partial line stays.
bool LogFile::takeBackPartialLine() {
    if (m_end == m_lineEnd) return true;
    if (::ftruncate(m_fd, m_lineEnd) != 0 || ::lseek(m_fd, m_lineEnd, SEEK_SET) != m_lineEnd) return false;
    m_end = m_lineEnd;
    return true;
}
