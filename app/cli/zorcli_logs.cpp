// The message and monitor channels: console side, log files, and their set-up.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <iostream>

#include "access_report.h"
#include "zorcli.h"

namespace {

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, one level at a time through the system call (no shell sees the path).
bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        std::string level = path.substr(0, pos);
        if (level.empty() || level.back() == '/') continue;  // leading or doubled slash
        if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return isDirectory(path);
}

// Local time by a strftime format; empty when the local time cannot be had.
std::string localTimeText(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local;
    char text[80];
    if (!::localtime_r(&now, &local) || std::strftime(text, sizeof text, format, &local) == 0) return "";
    return text;
}

}  // namespace

int ZORCli::startLogs() {
    if (logEnabled && (createLogDir() < 0 || createLogFiles() < 0)) return -1;
    logZORMsg(m_commandLine);
    logZORMsg("\n\n");
    return 0;
}

int ZORCli::createLogDir() {
    struct stat st;
    if (::stat(logDir.c_str(), &st) != 0) {
        if (!makeDirectories(logDir)) {
            std::cout << "Error creating directory: " << logDir << "\n";
            return -1;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        std::cout << "Existing path is invalid: " << logDir << "\n";
        return -1;
    }
    return 0;
}

// Both logs are opened and checked before either is emptied: a run refused for one of
// them leaves an earlier run's logs as they were.
int ZORCli::createLogFiles() {
    std::string stamp = logName.empty() ? localTimeText("%Y%m%d_%H%M%S") : logName;
    const char* extension = csvEnabled ? ".csv" : ".txt";
    struct Log {
        LogFile& file;
        std::string path;
    } logs[] = {{msgLog, logDir + "/" + stamp + "_" + msgLogTag + extension},
                {monLog, logDir + "/" + stamp + "_" + monLogTag + extension}};
    auto reportAndCloseAll = [&logs](const Log& failed) {
        std::cout << "Error opening file for write: " << failed.path << "\n";
        for (Log& log : logs) log.file.close();
        return -1;
    };
    for (Log& log : logs)
        if (!log.file.openKept(log.path)) return reportAndCloseAll(log);
    for (Log& log : logs)
        if (!log.file.truncate()) return reportAndCloseAll(log);
    // The hardware access's failure lines: on standard error as ever, and in the message log.
    accessreport::setSink(
        [](void* self, const std::string& line) {
            ZORCli& cli = *static_cast<ZORCli*>(self);
            std::lock_guard<std::mutex> hold(cli.m_msgLock);
            cli.writeMsgLog(line);
        },
        this);
    return 0;
}

void ZORCli::logZORMsg(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_msgLock);
    if (!quietMode) std::cout << text;
    writeMsgLog(text);
}

void ZORCli::writeMsgLog(const std::string& text) {
    if (logEnabled && msgLog.is_open()) msgLog << text;  // unbuffered: a killed run keeps what it wrote
}

// The message log's opening runs to its first time-stamped line, the run's start, and takes
// it in: the command line, the banner, the reports and start-up failures, then "... started.".
void ZORCli::logZORMsgTime(const std::string& text) {
    logZORMsg("[" + localTimeText("%x %X %Z") + "] " + text + "\n");
    std::lock_guard<std::mutex> hold(m_msgLock);
    msgLog.endOpening();
}

void ZORCli::logZORMon(const std::string& text) { writeMon(text, false); }

// The column header: on the console and in the text log as often as it is drawn (screen
// mode redraws it before every sample); the CSV log takes it only at its top, so a CSV
// reader sees it once, as the column names, and never as a row. The monitor log's opening
// is its first line, the header the monitor draws before any row: kept for the top while it
// cannot be written, it stands for the headers drawn meanwhile, so no row comes before it.
void ZORCli::logZORMonHeader(const std::string& text) { writeMon(text, true); }

void ZORCli::writeMon(const std::string& text, bool header) {
    std::string blanks = text;
    for (char& c : blanks)
        if (c == ',') c = ' ';
    std::lock_guard<std::mutex> hold(m_monLock);
    if (zormon) std::cout << blanks;
    if (!logEnabled || !monLog.is_open()) return;
    if (header && !monLog.empty() && (csvEnabled || monLog.keepsOpening())) return;
    monLog << (csvEnabled ? text : blanks);
    monLog.endOpening();
}
