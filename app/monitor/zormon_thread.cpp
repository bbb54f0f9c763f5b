// The monitor thread: header, then one sample per interval until the run's stop.
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "monfilter.h"
#include "zorcli.h"
#include "zormon.h"

namespace {

// One sleep of the run's clock covers at most an hour; a longer interval is slept piece by
// piece, so no interval a 64-bit count can hold is cut short.
constexpr uint64_t kSleepPieceMicros = 3600ULL * 1000000ULL;

// The Index column holds six digits.
constexpr uint32_t kLastSampleIndex = 999999;

void reportError(const char* what, int error) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
}

}  // namespace

int ZORMon::execute() {
    if (m_started) return -1;
    int error = pthread_create(&m_thread, nullptr, &ZORMon::ZORMonFunc, this);
    if (error != 0) {
        reportError("zormon thread create error", error);
        return -1;
    }
    m_started = true;
    return 0;
}

int ZORMon::waitForDone() {
    if (!m_started) return 0;
    int error = pthread_join(m_thread, nullptr);
    if (error != 0) {
        reportError("zormon thread wait error", error);
        return error;
    }
    m_started = false;
    return 0;
}

// The stop wakes the thread in its wait; a sample under way is finished first.
void ZORMon::kill() { m_zorcli->runStop.request(RunStop::kNormalStatus); }

void* ZORMon::ZORMonFunc(void* monitor) {
    static_cast<ZORMon*>(monitor)->run();
    return nullptr;
}

void ZORMon::run() {
    ZORCli& z = *m_zorcli;
    auto header = [&z] { z.wideFormat ? z.showWideHeader() : z.showHeader(); };
    header();
    if (sleepInterval()) return;
    for (;;) {
        if (z.screenMode) header();
        if (z.sampleIndex > kLastSampleIndex) z.sampleIndex = 0;
        sample(z.timestamp ? timestampText() : std::string());
        if (sleepInterval()) return;
        ++z.sampleIndex;
    }
}

void ZORMon::sample(const std::string& timestamp) {
    const ZORCli& z = *m_zorcli;
    // The mask as it stands at this sample decides every builder.
    const uint32_t filter = z.filterMask;
    beginSample(timestamp);
    if (filter & MON_F_CPU_ROWS) runCPUMon();
    if (filter & MON_F_MEM_ROWS) runMEMMon();
    if (filter & MON_F_HUB) runPCHMon();
    if (z.fpgaPresent && (filter & MON_F_FPGA)) runFPGAMon();
    endSample();
}

bool ZORMon::sleepInterval() {
    RunStop& stop = m_zorcli->runStop;
    uint64_t left = m_zorcli->interval;
    do {
        uint64_t piece = std::min(left, kSleepPieceMicros);
        if (stop.sleepFor(piece)) return true;
        left -= piece;
    } while (left > 0);
    return false;
}

std::string ZORMon::timestampText() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // A failed conversion keeps the date and time of the last one that worked.
    static thread_local char dateTime[80] = "";
    struct tm local;
    time_t seconds = now.tv_sec;
    if (localtime_r(&seconds, &local)) std::strftime(dateTime, sizeof dateTime, "%D %T", &local);
    char text[100];
    std::snprintf(text, sizeof text, "%s.%06u", dateTime, static_cast<unsigned>(now.tv_usec));
    return text;
}
