#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

bool LogFile::open(const std::string& path) {
    close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    m_path = path;
    m_failing = false;
    return m_fd >= 0;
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
            if (!m_failing)
                std::cerr << "Warning: cannot write the log " << m_path << " ("
                          << std::strerror(n < 0 ? errno : ENOSPC)
                          << "); its entries are lost until it can be written again.\n";
            m_failing = true;
            return;
        }
        next += n;
        left -= static_cast<size_t>(n);
    }
    m_failing = false;
}
