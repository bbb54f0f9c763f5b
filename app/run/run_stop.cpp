#include "run_stop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// Longer sleeps are cut to this (about 31 years) so the deadline cannot overflow the clock.
constexpr uint64_t kLongestSleepMicros = 1000000000000000ULL;
}  // namespace

RunStop::RunStop() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RunStop::~RunStop() {
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool RunStop::request(int status) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopped.load(std::memory_order_relaxed)) return false;
        m_status = status;
        m_stopped.store(true, std::memory_order_release);
        // After the flag: a waiter that found it unset and then waits on the descriptor
        // wakes. One request a reset, so the counter cannot be full.
        const uint64_t one = 1;
        if (m_wakeFd >= 0) {
            ssize_t written = ::write(m_wakeFd, &one, sizeof one);
            (void)written;
        }
    }
    m_wake.notify_all();
    return true;
}

int RunStop::status() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_status;
}

bool RunStop::sleepFor(uint64_t micros) {
    m_slept.fetch_add(micros, std::memory_order_relaxed);
    std::unique_lock<std::mutex> hold(m_lock);
    double real = static_cast<double>(std::min(micros, kLongestSleepMicros)) * m_scale;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double, std::micro>(real));
    return m_wake.wait_until(hold, deadline, [this] { return m_stopped.load(std::memory_order_relaxed); });
}

void RunStop::waitForStop() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_wake.wait(hold, [this] { return m_stopped.load(std::memory_order_relaxed); });
}

void RunStop::pauseFor(uint64_t micros) {
    m_slept.fetch_add(micros, std::memory_order_relaxed);
    double scale;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        scale = m_scale;
    }
    double real = static_cast<double>(std::min(micros, kLongestSleepMicros)) * scale;
    std::this_thread::sleep_for(std::chrono::duration<double, std::micro>(real));
}

void RunStop::setClockScale(double scale) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_scale = scale > 0 ? scale : 0;
}

void RunStop::reset() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Not readable any more; nothing to take when there was no request.
    uint64_t count;
    if (m_wakeFd >= 0) {
        ssize_t taken = ::read(m_wakeFd, &count, sizeof count);
        (void)taken;
    }
    m_stopped.store(false, std::memory_order_release);
    m_status = kNormalStatus;
    m_slept.store(0, std::memory_order_relaxed);
}

StopFlag& StopFlag::operator=(bool stop) {
    if (stop)
        m_stop.request(RunStop::kNormalStatus);
    else
        m_stop.reset();
    return *this;
}
