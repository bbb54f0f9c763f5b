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
    m_failing = false;
    return true;
}

void LogFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void LogFile::write(const std::string& text) {
    if (m_fd < 0 || text.empty()) return;
    const char* next = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            takeBackPartialLine();
            if (!m_failing)
                std::cerr << "Warning: cannot write the log " << m_path << " (" << std::strerror(error)
                          << "); its entries are lost until it can be written again.\n";
            m_failing = true;
            return;
        }
        next += n;
        left -= static_cast<size_t>(n);
        m_end += n;
    }
    const size_t lastNewline = text.rfind('\n');
    if (lastNewline != std::string::npos)
        m_lineEnd = m_end - static_cast<off_t>(text.size() - 1 - lastNewline);
    m_failing = false;
}

// The file is cut back to its last line end: the rest of a row written in part would
// otherwise be glued to whatever the next successful write brings.
void LogFile::takeBackPartialLine() {
    if (m_end == m_lineEnd) return;
    if (::ftruncate(m_fd, m_lineEnd) == 0 && ::lseek(m_fd, m_lineEnd, SEEK_SET) == m_lineEnd)
        m_end = m_lineEnd;
}
