/*
 * Collects host facts: the uname fields first, then a fixed list of shell commands run in order,
 * each filling one fact string. All commands share one deadline, set when the first one runs and
 * `bound` later. A command that is still running at that deadline is recorded in gaveUpOn, and the
 * commands after it are cleared and counted instead of run. giveUpNotice turns that record into a
 * one-line report.
 */
#include "osinfo.h"

#include <sys/utsname.h>

#include <utility>

namespace {

using End = ShellCommand::End;

// A runner of canned answers never runs out of time: only the commands after the deadline are
// given up on.
OSInfo::BoundRunner ignoringDeadline(OSInfo::CommandRunner runner) {
    // An empty runner stays empty here, so the constructor puts the shell runner in its place.
    if (!runner) return {};
    return
        [runner = std::move(runner)](const std::string& command, std::string* line, ShellCommand::Deadline) {
            // The deadline is dropped and the answer can only be Line or NoLine, so with a canned
            // runner only readFact's own clock check yields OutOfTime.
            return runner(command, line) ? End::Line : End::NoLine;
        };
}

// Whole seconds print as seconds, so 5000 gives "5 s" and 1500 gives "1500 ms".
std::string boundText(std::chrono::milliseconds bound) {
    const long long ms = bound.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

OSInfo::OSInfo(CommandRunner commandRunner, const StopCheck* stopCheck)
    : OSInfo(ignoringDeadline(std::move(commandRunner)), stopCheck, kHostFactsBound) {}

OSInfo::OSInfo(BoundRunner boundRunner, const StopCheck* stopCheck, std::chrono::milliseconds commandsBound)
    : runner(std::move(boundRunner)), stop(stopCheck), bound(commandsBound) {
    // stopCheck is captured as a pointer, so it must outlive this object.
    if (!runner)
        runner = [stopCheck](const std::string& command, std::string* line, ShellCommand::Deadline until) {
            return ShellCommand::read(command, line, stopCheck, until);
        };
}

void OSInfo::readFact(const char* command, std::string* target) {
    target->clear();
    // A stopped command leaves gaveUpOn empty, so each later command still comes here and returns
    // with its fact cleared.
    if (stop && stop->requested()) return;
    const ShellCommand::Clock::time_point now = ShellCommand::Clock::now();
    // Deadline::max() marks "not started", so only the first command that gets past the stop check
    // starts the clock.
    if (deadline == ShellCommand::Deadline::max()) deadline = now + bound;
    std::string line;
    // Past the deadline the runner is not called at all.
    const End end = now < deadline ? runner(command, &line, deadline) : End::OutOfTime;
    if (end == End::Line) *target = line;
    if (end == End::OutOfTime) gaveUpOn = command;
}

void OSInfo::detectInfo() {
    struct utsname name;
    if (uname(&name) == 0) {
        hostnameText = name.nodename;
        sysnameText = name.sysname;
        kernelText = name.release;
        kernelDateText = name.version;
    }
    // The commands in the order they run, each into its fact.
    static const struct {
        const char* command;
        std::string OSInfo::*fact;
    } kCommands[] = {
        {"cat /etc/os-release | grep \"NAME=\" | cut -d '=' -f2 | sed 's/\"//g'", &OSInfo::distributionText},
        {"cat /etc/os-release | grep \"VERSION\" | cut -d '=' -f2 | sed 's/\"//g'", &OSInfo::versionText},
        {"hostname -I | awk '{ print $1 }'", &OSInfo::hostipText},
        {"uname -r | cut -d '.' -f1-3", &OSInfo::kernelVerText},
        {"dmidecode -s bios-vendor", &OSInfo::biosVendorText},
        {"dmidecode -s bios-version", &OSInfo::biosVersionText},
        {"dmidecode -s bios-release-date", &OSInfo::biosDateText},
    };
    // This reset lets detectInfo run again with a fresh deadline.
    deadline = ShellCommand::Deadline::max();
    gaveUpOn.clear();
    notRunAfter = 0;
    for (const auto& c : kCommands) {
        // Once a command is given up on, the rest are skipped. For example, if the second of seven
        // times out, notRunAfter ends at 5.
        if (gaveUpOn.empty()) {
            readFact(c.command, &(this->*c.fact));
            continue;
        }
        (this->*c.fact).clear();
        ++notRunAfter;
    }
    // When both parts are empty this gives " ".
    osText = distributionText + " " + versionText;
}

std::string OSInfo::giveUpNotice() const {
    if (gaveUpOn.empty()) return "";
    // With notRunAfter 5 this reads "... its fact and 5 more are unknown."
    const std::string rest = notRunAfter ? " and " + std::to_string(notRunAfter) + " more are" : " is";
    return "Host facts: gave up after " + boundText(bound) + " on \"" + gaveUpOn + "\"; its fact" + rest +
           " unknown.";
}
