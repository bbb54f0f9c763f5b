#include "sim/sim_state_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim/sim_profile.h"
#include "sim/sim_register.h"
#include "sim/sim_robust_mutex.h"
#include "stop_check.h"

namespace {
// A state file begins with its magic and the version of its layout; anything else is not one.
constexpr char kMagic[8] = {'Z', 'O', 'R', 'S', 'I', 'M', 'S', 'T'};
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytes = 16384;
constexpr size_t kIdentityBytes = 256;

// A wait for one of the file's locks looks again at what it waits for this often.
constexpr std::chrono::milliseconds kWaitStep{20};
// Once the run's stop is asked for, a wait ends after this long: far beyond any holder's
// working time, short for a stop.
constexpr double kStopGraceSeconds = 0.5;

std::atomic<const StopCheck*> watchedStop{nullptr};
std::atomic<double> patienceSeconds{10};

// Why a wait for `what`, begun at `since`, ends now; empty while it may go on.
std::string waitEnds(std::chrono::steady_clock::time_point since, const std::string& what) {
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    const StopCheck* stop = watchedStop.load();
    if (stop && stop->requested() && waited >= kStopGraceSeconds)
        return "gave up waiting for " + what + ": the run is stopping";
    const double patience = patienceSeconds.load();
    if (waited < patience) return "";
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%g", patience);
    return "gave up waiting for " + what + " after " + seconds + " s";
}

// What an undefined access can name in each space: the instances and addresses the server
// records there (a processor's MSR, a function's configuration dword, a physical address).
struct SpaceLimits {
    SimSpace space;
    uint64_t instances;
    uint64_t lastAddress;
    uint64_t alignment;
};
const SpaceLimits kSpaces[] = {
    {SimSpace::Msr, kSimMaxLogical, 0xFFFFFFFF, 1},
    {SimSpace::Pci, 1u << 24, 4092, 4},
    {SimSpace::Memory, 1, ~0ull, 1},
};

bool zero(const void* from, const void* to) {
    return std::all_of(static_cast<const char*>(from), static_cast<const char*>(to),
                       [](char c) { return c == 0; });
}
}  // namespace

struct SimStateFile::Header {
    char magic[8];
    uint32_t version;
    uint32_t capacity;
    uint32_t undefinedCount;
    char identity[kIdentityBytes];
    pthread_mutex_t lock;
    Undefined undefinedList[kUndefinedCapacity];
};
static_assert(sizeof(SimStateFile::Undefined) == 24, "state file layout");

// `used` is written last, so a slot whose writer was killed half-way stays empty.
struct SimStateFile::Slot {
    uint32_t space;
    uint32_t instance;
    uint64_t address;
    uint64_t value;
    uint32_t used;
    uint32_t pad;
};

static_assert(sizeof(SimStateFile::Undefined) * SimStateFile::kUndefinedCapacity + 512 < kHeaderBytes,
              "header fits its page range");

namespace {
bool plausible(const SimStateFile::Undefined& u) {
    for (const SpaceLimits& s : kSpaces)
        if (u.space == uint32_t(s.space))
            return u.instance < s.instances && u.address <= s.lastAddress && u.address % s.alignment == 0 &&
                   u.write <= 1 && u.pad == 0;
    return false;
}
}  // namespace

SimStateFile::~SimStateFile() {
    unmap();
    if (fd >= 0) close(fd);
}

void SimStateFile::watchStop(const StopCheck* stop) { watchedStop.store(stop); }

double SimStateFile::setPatience(double seconds) { return patienceSeconds.exchange(seconds); }

bool SimStateFile::open(const std::string& path, const std::string& identity, Mode mode, std::string* error) {
    return openFile(path, identity, mode, error) && useFile(error);
}

bool SimStateFile::openFile(const std::string& path, const std::string& identity, Mode mode,
                            std::string* error) {
    this->path = path;
    this->wanted = identity;
    this->mode = mode;
    if (identity.size() >= kIdentityBytes) {
        *error = "the server's identity is longer than a state file holds (" +
                 std::to_string(kIdentityBytes - 1) + " bytes): '" + identity + "'";
        return false;
    }
    named = "'" + path + "'";
    if (path.empty()) {
        const char* dir = getenv("TMPDIR");
        const std::string folder = dir && *dir ? dir : "/tmp";
        named = "private state file in '" + folder + "'";
        std::string name = folder + "/zor-sim-state-XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        fd = mkostemp(buf.data(), O_CLOEXEC);
        if (fd >= 0) unlink(buf.data());
    } else {
        int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | (mode == Mode::Open ? O_CREAT : 0);
        fd = ::open(path.c_str(), flags, 0644);
    }
    if (fd < 0) {
        *error = "cannot open " + (path.empty() ? named : "state file " + named) + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool SimStateFile::useFile(std::string* error) {
    // Every process that uses the file holds a shared lock on it for as long as it does; only
    // an opener that finds no other user may lay the file out anew.
    const bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    std::string refusal;
    bool ok = (alone || shareLock(&refusal)) && attach(wanted, mode, alone, &refusal, error) &&
              (!alone || shareLock(&refusal));
    if (!ok && !refusal.empty()) *error = named + " " + refusal;
    if (!ok) {
        unmap();
        flock(fd, LOCK_UN);
        close(fd);
        fd = -1;
    }
    return ok;
}

bool SimStateFile::shareLock(std::string* refusal) {
    const auto since = std::chrono::steady_clock::now();
    while (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *refusal = std::string("cannot be locked: ") + strerror(errno);
            return false;
        }
        *refusal = waitEnds(since, "its file lock (held alone by another process)");
        if (!refusal->empty()) return false;
        std::this_thread::sleep_for(kWaitStep);
    }
    return true;
}

bool SimStateFile::attach(const std::string& identity, Mode mode, bool alone, std::string* refusal,
                          std::string* error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = std::string("cannot examine state file: ") + strerror(errno);
        return false;
    }
    // A FIFO or a device has no blocks to reserve, nor a table to keep.
    if (!S_ISREG(st.st_mode)) {
        *refusal = "is not a regular file; not used";
        return false;
    }
    Header head;
    const bool empty = st.st_size == 0;
    const bool stateFile = size_t(st.st_size) >= sizeof head &&
                           pread(fd, &head, sizeof head, 0) == ssize_t(sizeof head) &&
                           memcmp(head.magic, kMagic, sizeof kMagic) == 0;
    if (!empty && !stateFile) {
        *refusal =
            "is not a simulated server's state file (it does not begin with one's magic); not overwritten";
        return false;
    }
    mappedBytes = kHeaderBytes + size_t(kCapacity) * sizeof(Slot);
    // A file of this layout is used as it is, or not at all; one of another is laid out anew.
    const bool thisLayout = stateFile && head.version == kVersion;
    if (thisLayout && (head.capacity != kCapacity || size_t(st.st_size) != mappedBytes)) {
        *refusal = "cannot be trusted: its capacity (" + std::to_string(head.capacity) + ") or size (" +
                   std::to_string(st.st_size) + " bytes) is not its layout's; not used";
        return false;
    }
    // Every block of the table is reserved before its mapping is touched: a page the disk has
    // no room for would end the process with a bus error instead of failing.
    if (thisLayout && !(reserve(alone, refusal) && map(error))) return false;
    const std::string doubt = thisLayout ? headerDoubt() : "";
    if (!doubt.empty()) {
        *refusal = "cannot be trusted: " + doubt + "; not used";
        return false;
    }
    const bool anyIdentity = mode == Mode::AttachOnly && identity.empty();
    const bool matches =
        thisLayout && (anyIdentity || strncmp(header->identity, identity.c_str(), kIdentityBytes) == 0);
    if (!matches && mode == Mode::AttachOnly) {
        *refusal = stateFile ? "was not made for this server" : "is not a simulated server's state file";
        return false;
    }
    if (!matches && !alone) {
        *refusal = "is in use by another process for another server or version; not laid out anew";
        return false;
    }
    return matches || layOut(identity, st.st_size, refusal, error);
}

bool SimStateFile::reserve(bool alone, std::string* refusal) {
    const off_t length = off_t(mappedBytes);
    int rc;
    do {
        // Alone, the library's own fallback for a disk without the call (a zero written into
        // every empty block) is safe: nobody else writes the file meanwhile.
        rc = alone ? posix_fallocate(fd, 0, length) : (fallocate(fd, 0, 0, length) == 0 ? 0 : errno);
    } while (rc == EINTR);
    // In use, on such a disk, a file is taken only when it has no hole.
    if (rc == EOPNOTSUPP && lseek(fd, 0, SEEK_HOLE) >= length) return true;
    if (rc == 0) return true;
    *refusal = rc == EOPNOTSUPP
                   ? "has holes in its table that its disk cannot fill while another process uses it"
                   : std::string("has no room for its table on its disk: ") + strerror(rc);
    return false;
}

bool SimStateFile::layOut(const std::string& identity, off_t size, std::string* refusal, std::string* error) {
    unmap();
    // Room first, with the content untouched: on a disk without it the file stays as it was.
    if (!reserve(true, refusal)) {
        if (ftruncate(fd, size) != 0) *error = std::string("cannot size state file: ") + strerror(errno);
        return false;
    }
    // A table of zeros: the old content's blocks are given back and reserved again. Should
    // another file take them meanwhile, the file is left empty, and a later run lays it out.
    if (size != 0 && ftruncate(fd, 0) != 0) {
        *error = std::string("cannot size state file: ") + strerror(errno);
        return false;
    }
    if (size != 0 && !reserve(true, refusal)) {
        if (ftruncate(fd, 0) != 0) *error = std::string("cannot size state file: ") + strerror(errno);
        return false;
    }
    if (!map(error)) return false;
    if (!initialise(identity)) {
        *error = "cannot lay out the state file";
        return false;
    }
    return true;
}

bool SimStateFile::map(std::string* error) {
    void* map = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        *error = std::string("cannot map state file: ") + strerror(errno);
        return false;
    }
    header = static_cast<Header*>(map);
    slots = reinterpret_cast<Slot*>(static_cast<char*>(map) + kHeaderBytes);
    return true;
}

void SimStateFile::unmap() {
    if (header) munmap(header, mappedBytes);
    header = nullptr;
    slots = nullptr;
}

std::string SimStateFile::headerDoubt() const {
    const Header& h = *header;
    const char* page = reinterpret_cast<const char*>(header);
    // Other processes may record undefined accesses meanwhile: each writes its entry, then
    // the count. Entries below the count seen first are whole; from the count seen last on,
    // one entry may be a recording in progress or cut short, and the rest are empty.
    const uint32_t complete = __atomic_load_n(&h.undefinedCount, __ATOMIC_ACQUIRE);
    if (complete > kUndefinedCapacity)
        return "it counts " + std::to_string(complete) + " undefined accesses in a list of " +
               std::to_string(kUndefinedCapacity);
    const char* end = static_cast<const char*>(memchr(h.identity, 0, kIdentityBytes));
    if (!end) return "its identity is not terminated";
    if (!zero(end, h.identity + kIdentityBytes)) return "its identity is followed by stray bytes";
    if (!zero(page + offsetof(Header, identity) + kIdentityBytes, page + offsetof(Header, lock)))
        return "the padding before its lock is not zero";
    const std::string lock = SimRobustMutex::doubt(h.lock);
    if (!lock.empty()) return lock;
    for (uint32_t i = 0; i < complete; ++i)
        if (!plausible(h.undefinedList[i]))
            return "its undefined access " + std::to_string(i) + " names no register the server records";
    const uint32_t recording = __atomic_load_n(&h.undefinedCount, __ATOMIC_ACQUIRE);
    for (uint32_t i = recording + 1; i < kUndefinedCapacity; ++i)
        if (!zero(&h.undefinedList[i], &h.undefinedList[i] + 1))
            return "its undefined-access list holds entry " + std::to_string(i) + " beyond its count " +
                   std::to_string(recording);
    if (!zero(page + sizeof(Header), page + kHeaderBytes)) return "the rest of its header is not zero";
    return "";
}

bool SimStateFile::initialise(const std::string& identity) {
    // The whole file is zeros already: only the header's words are written.
    header->version = kVersion;
    header->capacity = kCapacity;
    strncpy(header->identity, identity.c_str(), kIdentityBytes - 1);
    // The magic last: a layout cut short is not taken for a state file.
    if (!SimRobustMutex::init(&header->lock)) return false;
    memcpy(header->magic, kMagic, sizeof kMagic);
    return true;
}

std::string SimStateFile::identity() const {
    return header ? std::string(header->identity, strnlen(header->identity, kIdentityBytes)) : std::string();
}

std::string SimStateFile::failure() const {
    std::lock_guard<std::mutex> guard(failureLock);
    return failureText;
}

bool SimStateFile::giveUp(const std::string& why) {
    std::lock_guard<std::mutex> guard(failureLock);
    if (!failed.exchange(true)) {
        failureText =
            (path.empty() ? std::string("private state file") : "state file '" + path + "'") + ": " + why;
        fprintf(stderr, "simulated server: %s; its registers fail from now on\n", failureText.c_str());
    }
    return false;
}

// The lock is taken in short timed waits; between them the wait looks whether its words can
// still be trusted (a holder that is gone and was never marked dead never releases it) and
// whether it has lasted too long.
bool SimStateFile::takeLock() {
    // A file not mapped (a server not used yet) holds nothing.
    if (broken() || !header) return false;
    pthread_mutex_t* mutex = &header->lock;
    const auto since = std::chrono::steady_clock::now();
    int rc = pthread_mutex_trylock(mutex);
    while (rc == EBUSY || rc == ETIMEDOUT) {
        std::string why = SimRobustMutex::doubt(*mutex);
        if (why.empty())
            why = waitEnds(
                since, "its lock (held by thread " + std::to_string(SimRobustMutex::holder(*mutex)) + ")");
        if (!why.empty()) return giveUp(why);
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        const long step = long(std::chrono::nanoseconds(kWaitStep).count());
        until.tv_nsec += step;
        until.tv_sec += until.tv_nsec / 1000000000;
        until.tv_nsec %= 1000000000;
        rc = pthread_mutex_timedlock(mutex, &until);
    }
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
    if (rc != 0) return giveUp(std::string("its lock cannot be taken: ") + strerror(rc));
    return true;
}

SimStateFile::Lock::Lock(SimStateFile& file) : file(file), taken(file.takeLock()) {}

SimStateFile::Lock::~Lock() {
    if (taken) pthread_mutex_unlock(&file.header->lock);
}

SimStateFile::Slot* SimStateFile::find(uint32_t space, uint32_t instance, uint64_t address, bool create) {
    uint64_t h = address * 0x9E3779B97F4A7C15ull ^ (uint64_t(space) << 40 | instance) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    for (uint32_t probe = 0; probe < kCapacity; ++probe) {
        Slot* s = &slots[(h + probe) & (kCapacity - 1)];
        if (!s->used) {
            if (!create) return nullptr;
            s->space = space;
            s->instance = instance;
            s->address = address;
            return s;
        }
        if (s->space == space && s->instance == instance && s->address == address) return s;
    }
    return nullptr;
}

bool SimStateFile::lookup(uint32_t space, uint32_t instance, uint64_t address, uint64_t* value) {
    Lock lock(*this);
    Slot* s = lock.held() ? find(space, instance, address, false) : nullptr;
    if (s) *value = s->value;
    return s != nullptr;
}

bool SimStateFile::fetch(uint32_t space, uint32_t instance, uint64_t address, uint64_t initial,
                         uint64_t* value) {
    Lock lock(*this);
    Slot* s = lock.held() ? find(space, instance, address, true) : nullptr;
    if (!s) return false;
    if (!s->used) {
        s->value = initial;
        __atomic_store_n(&s->used, 1u, __ATOMIC_RELEASE);
    }
    *value = s->value;
    return true;
}

bool SimStateFile::store(uint32_t space, uint32_t instance, uint64_t address, uint64_t value) {
    Lock lock(*this);
    Slot* s = lock.held() ? find(space, instance, address, true) : nullptr;
    if (!s) return false;
    s->value = value;
    __atomic_store_n(&s->used, 1u, __ATOMIC_RELEASE);
    return true;
}

void SimStateFile::recordUndefined(uint32_t space, uint32_t instance, uint64_t address, bool write) {
    Lock lock(*this);
    if (!lock.held()) return;
    uint32_t n = header->undefinedCount;
    for (uint32_t i = 0; i < n && i < kUndefinedCapacity; ++i) {
        const Undefined& u = header->undefinedList[i];
        if (u.space == space && u.instance == instance && u.address == address && u.write == uint32_t(write))
            return;
    }
    if (n < kUndefinedCapacity) {
        header->undefinedList[n] = {space, instance, address, uint32_t(write), 0};
        // After the entry: an opener that reads the count first finds the entries below it whole.
        __atomic_store_n(&header->undefinedCount, n + 1, __ATOMIC_RELEASE);
    }
}

std::vector<SimStateFile::Entry> SimStateFile::entries() {
    std::vector<Entry> out;
    Lock lock(*this);
    if (!lock.held()) return out;
    for (uint32_t i = 0; i < kCapacity; ++i)
        if (slots[i].used)
            out.push_back({slots[i].space, slots[i].instance, slots[i].address, slots[i].value});
    return out;
}

std::vector<SimStateFile::Undefined> SimStateFile::undefined() {
    Lock lock(*this);
    if (!lock.held()) return {};
    uint32_t n = header->undefinedCount < kUndefinedCapacity ? header->undefinedCount : kUndefinedCapacity;
    return std::vector<Undefined>(header->undefinedList, header->undefinedList + n);
}
