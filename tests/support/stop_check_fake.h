#pragma once
// The run's stop as the front end hands it down to the platform library, asked for by the
// test; with or without a descriptor to wait on.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "stop_check.h"

class FakeStop : public StopCheck {
public:
    explicit FakeStop(bool descriptor = true) : m_fd(descriptor ? ::eventfd(0, EFD_CLOEXEC) : -1) {}
    ~FakeStop() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FakeStop(const FakeStop&) = delete;
    FakeStop& operator=(const FakeStop&) = delete;

    void request() {
        m_stopped = true;
        const uint64_t one = 1;
        if (m_fd >= 0) {
            EXPECT_EQ(::write(m_fd, &one, sizeof one), ssize_t(sizeof one));
        }
    }
    bool requested() const override { return m_stopped; }
    int stopDescriptor() const override { return m_fd; }

private:
    std::atomic<bool> m_stopped{false};
    int m_fd;
};
