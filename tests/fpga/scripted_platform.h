#pragma once
// A device-layer platform with scripted command replies and card requests, recording
// every command and request it is given.
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IFpgaPlatform.h"

class ScriptedPlatform : public FpgaZOR::IFpgaPlatform {
public:
    struct Reply {
        int status;
        std::vector<std::string> lines;
    };
    // Answers one request on the node at path; sets errno when it fails.
    using Handler = std::function<int(const std::string& path, unsigned long number, void* payload)>;

    std::deque<Reply> replies;          // one per command, in order; none left: status 0, no output
    std::vector<std::string> commands;  // commands run, in order
    std::set<std::string> unopenable;   // nodes whose open fails with ENOENT
    int opensAllowed = -1;              // opens that succeed before every further one fails; -1 all
    Handler handler = [](const std::string&, unsigned long, void*) { return 0; };
    std::vector<std::pair<std::string, unsigned long>> requests;  // (node, number), in order
    int openCount = 0;
    int closeCount = 0;

    int runCommand(const std::string& command, std::vector<std::string>* lines) override {
        commands.push_back(command);
        if (replies.empty()) return 0;
        Reply reply = replies.front();
        replies.pop_front();
        lines->insert(lines->end(), reply.lines.begin(), reply.lines.end());
        return reply.status;
    }
    int openDevice(const std::string& path) override {
        if (unopenable.count(path) || opensAllowed == 0) {
            errno = ENOENT;
            return -1;
        }
        if (opensAllowed > 0) --opensAllowed;
        ++openCount;
        m_open[kFirstFd + openCount] = path;
        return kFirstFd + openCount;
    }
    int request(int fd, unsigned long number, void* payload) override {
        const std::string path = m_open.at(fd);
        requests.emplace_back(path, number);
        return handler(path, number, payload);
    }
    void closeDevice(int fd) override {
        m_open.erase(fd);
        ++closeCount;
    }
    bool allClosed() const { return m_open.empty() && openCount == closeCount; }

    static int fail(int error) {
        errno = error;
        return -1;
    }
    // A request's result as a system call gives it: errno is set only when the call names a
    // cause, so a stale errno from before the request stays in place otherwise.
    static int answer(int result, int error) {
        if (error != 0) errno = error;
        return result;
    }

private:
    static constexpr int kFirstFd = 100;
    std::map<int, std::string> m_open;
};

inline FpgaZOR::FPGA_DEVINFO cardAt(const std::string& path) {
    FpgaZOR::FPGA_DEVINFO card;
    card.devicePath = path;
    return card;
}
