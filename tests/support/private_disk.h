#pragma once
// A small disk of its own (a tmpfs) that only a helper process's mount namespace has, so no
// mount outlives the test: the helper mounts it over a scratch directory, and everyone else
// reaches it through the helper's root (/proc/PID/root/...). The helper dies with the guard,
// or with the thread that made it, and the kernel unmounts the disk with its namespace.
// Mounting needs root: when it fails, reason() says why. Header only.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "fixture_root.h"

class PrivateDisk {
public:
    explicit PrivateDisk(const std::string& size) {
        const std::string mountPoint = scratch / "disk";
        int up[2], down[2];
        if (mkdir(mountPoint.c_str(), 0700) != 0 || pipe2(up, O_CLOEXEC) != 0 ||
            pipe2(down, O_CLOEXEC) != 0) {
            m_reason = std::string("no scratch directory or pipe: ") + strerror(errno);
            return;
        }
        const std::string options = "size=" + size;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            close(up[0]);
            close(down[1]);  // the read below ends when the guard closes the last writer
            const char* failed =
                unshare(CLONE_NEWNS) != 0                                              ? "unshare"
                : mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0       ? "private /"
                : mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0 ? "mount tmpfs"
                                                                                       : nullptr;
            const int err = errno;
            auto say = [&up](const char* text) { return write(up[1], text, strlen(text)) >= 0; };
            if (failed) _exit(say(failed) && say(": ") && say(strerror(err)) ? 1 : 2);
            if (write(up[1], "", 1) != 1) _exit(1);
            char c;
            while (read(down[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        m_toHelper = down[1];
        char buf[256];
        ssize_t n;
        while ((n = read(up[0], buf, sizeof buf)) < 0 && errno == EINTR) {
        }
        close(up[0]);
        if (n == 1 && buf[0] == '\0')
            m_path = "/proc/" + std::to_string(m_pid) + "/root" + mountPoint;
        else
            m_reason = n > 0 ? std::string(buf, size_t(n)) : "the helper ended before mounting";
    }
    ~PrivateDisk() {
        if (m_toHelper >= 0) close(m_toHelper);  // the helper ends, and its namespace with it
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    PrivateDisk(const PrivateDisk&) = delete;
    PrivateDisk& operator=(const PrivateDisk&) = delete;

    bool ready() const { return !m_path.empty(); }
    // Why the disk is not there (needs root and the right to mount).
    const std::string& reason() const { return m_reason; }
    // The disk's root as this process reaches it.
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

    // Fills every block left with one file; frees them again by removing it.
    void fill() const {
        const int fd = ::open((*this / "fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        static const char zeros[4096] = {};
        while (fd >= 0 && write(fd, zeros, sizeof zeros) > 0) {
        }
        if (fd >= 0) close(fd);
    }
    void free() const { unlink((*this / "fill").c_str()); }
    // Removes everything on the disk.
    void clear() const { nftw(m_path.c_str(), removeBelow, 16, FTW_DEPTH | FTW_PHYS); }
    // The names at the disk's root, sorted, separated by blanks.
    std::string names() const {
        std::set<std::string> found;
        if (DIR* d = opendir(m_path.c_str())) {
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') found.insert(e->d_name);
            closedir(d);
        }
        std::string all;
        for (const auto& n : found) all += (all.empty() ? "" : " ") + n;
        return all;
    }

private:
    static int removeBelow(const char* path, const struct stat*, int, struct FTW* at) {
        return at->level > 0 ? remove(path) : 0;
    }

    FixtureRoot scratch;
    pid_t m_pid = -1;
    int m_toHelper = -1;
    std::string m_path;
    std::string m_reason;
};
