#include "sim/sim_profile_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

#include "sim/sim_profile_catalogue.h"
#include "sim/sim_profile_keys.h"

namespace {

// Far beyond any profile (the longest built-in one written out is a few kilobytes).
constexpr size_t kMaxProfileBytes = 1 << 20;

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The logical processors the topology keys make, refused beyond what a server has.
bool topologyFits(const SimProfile& p, const std::string& key, std::string* error) {
    if (p.adaptive) return true;
    // In 64 bits: each factor is below 2^32 and the check stops before a third one.
    const uint64_t perPackage = uint64_t(p.coresPerPackage) * p.threadsPerCore;
    if (perPackage <= kSimMaxLogical && perPackage * p.packages <= kSimMaxLogical) return true;
    *error = "'" + key + "' makes " + std::to_string(p.packages) + " x " + std::to_string(p.coresPerPackage) +
             " x " + std::to_string(p.threadsPerCore) + " logical processors; a server has at most " +
             std::to_string(kSimMaxLogical);
    return false;
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// The whole of a regular file of at most kMaxProfileBytes; otherwise why not. Anything else
// is refused before a byte is read: a FIFO would wait for a writer, a device never end.
std::string readProfile(const std::string& path, std::string* text) {
    // Without waiting: opening a FIFO waits for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be read: ") + strerror(errno);
    struct stat st;
    std::string problem;
    if (fstat(fd, &st) != 0)
        problem = std::string("cannot be read: ") + strerror(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "is " + kindOf(st.st_mode) + ", not a regular file";
    char buf[65536];
    for (ssize_t n = 1; problem.empty() && n != 0;) {
        n = read(fd, buf, sizeof buf);
        if (n < 0 && errno != EINTR) problem = std::string("cannot be read: ") + strerror(errno);
        if (n > 0) text->append(buf, size_t(n));
        if (text->size() > kMaxProfileBytes) problem = "is larger than a profile file may be (1 MiB)";
    }
    close(fd);
    return problem;
}

}  // namespace

bool simParseProfileText(const std::string& text, unsigned machineCpus, SimProfile* out, std::string* error) {
    SimProfile p;
    p.name = "file";
    std::map<std::string, unsigned> lines;  // the line that last set each key
    std::istringstream in(text);
    std::string raw;
    unsigned number = 0, firstLine = 0;
    bool first = true, based = false;
    while (std::getline(in, raw)) {
        ++number;
        std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        size_t eq = line.find('=');
        std::string where = "line " + std::to_string(number) + ": ";
        if (!firstLine) firstLine = number;
        if (eq == std::string::npos) {
            *error = where + "expected key = value";
            return false;
        }
        std::string key = trim(line.substr(0, eq));
        SimProfileLine value{trim(line.substr(eq + 1)), {}};
        std::istringstream words(value.rest);
        for (std::string w; words >> w;) value.words.push_back(w);
        if (key == "base") {
            if (!first || !simBuiltinProfile(value.rest, machineCpus, &p)) {
                *error = where + "base must come first and name a built-in profile";
                return false;
            }
            first = false;
            based = true;
            continue;
        }
        first = false;
        const bool firstOfKey = lines.emplace(key, number).second;
        lines[key] = number;
        if (!simApplyProfileKey(key, value, firstOfKey, &p, error) || !topologyFits(p, key, error)) {
            *error = where + *error;
            return false;
        }
    }
    if (!firstLine) {
        *error = "no key = value line: a profile file starts with 'base = NAME'";
        return false;
    }
    // While cores are "auto" the machine's processor count sets the thread slots as well.
    if (p.adaptive && lines.count("threads")) {
        *error =
            "line " + std::to_string(lines["threads"]) +
            ": 'threads' cannot be honoured while 'cores' is auto (the machine's processor count sets both)";
        return false;
    }
    p.adaptTo(machineCpus);
    // Without a base, what no line sets keeps a blank profile's value.
    const std::string unset = based ? ""
                                    : "line " + std::to_string(firstLine) +
                                          ": there is no 'base = NAME' first to give what no line sets: ";
    if (!simCheckProfile(p, error, lines, unset)) return false;
    *out = p;
    return true;
}

bool simLoadProfileFile(const std::string& path, unsigned machineCpus, SimProfile* out, std::string* error) {
    std::string text;
    const std::string problem = readProfile(path, &text);
    if (!problem.empty()) {
        *error = "profile file '" + path + "' " + problem;
        return false;
    }
    if (!simParseProfileText(text, machineCpus, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}
