#include "sim/sim_state_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
// A state file begins with its magic and the version of its layout; anything else is not one.
constexpr char kMagic[8] = {'Z', 'O', 'R', 'S', 'I', 'M', 'S', 'T'};
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytes = 16384;
constexpr size_t kIdentityBytes = 256;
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

SimStateFile::~SimStateFile() {
    if (header) munmap(header, mappedBytes);
    if (fd >= 0) close(fd);
}

bool SimStateFile::open(const std::string& path, const std::string& identity, Mode mode, std::string* error) {
    if (path.empty()) {
        const char* dir = getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/zor-sim-state-XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        fd = mkostemp(buf.data(), O_CLOEXEC);
        if (fd >= 0) unlink(buf.data());
    } else {
        int flags = O_RDWR | O_CLOEXEC | (mode == Mode::Open ? O_CREAT : 0);
        fd = ::open(path.c_str(), flags, 0644);
    }
    if (fd < 0) {
        *error = "cannot open state file '" + path + "': " + strerror(errno);
        return false;
    }
    // Every process that uses the file holds a shared lock on it for as long as it does; only
    // an opener that finds no other user may lay the file out anew.
    const bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!alone) flock(fd, LOCK_SH);  // waits while another opener decides
    const char* refusal = nullptr;
    bool ok = attach(identity, mode, alone, &refusal, error);
    if (!ok && refusal) *error = "'" + path + "' " + refusal;
    flock(fd, ok ? LOCK_SH : LOCK_UN);
    if (!ok) {
        close(fd);
        fd = -1;
    }
    return ok;
}

bool SimStateFile::attach(const std::string& identity, Mode mode, bool alone, const char** refusal,
                          std::string* error) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = std::string("cannot examine state file: ") + strerror(errno);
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
    const bool anyIdentity = mode == Mode::AttachOnly && identity.empty();
    const bool matches = stateFile && head.version == kVersion && head.capacity == kCapacity &&
                         size_t(st.st_size) == mappedBytes &&
                         (anyIdentity || strncmp(head.identity, identity.c_str(), kIdentityBytes) == 0);
    if (!matches && mode == Mode::AttachOnly) {
        *refusal = stateFile ? "was not made for this server" : "is not a simulated server's state file";
        return false;
    }
    if (!matches && !alone) {
        *refusal = "is in use by another process for another server or version; not laid out anew";
        return false;
    }
    if (!matches && ftruncate(fd, off_t(mappedBytes)) != 0) {
        *error = std::string("cannot size state file: ") + strerror(errno);
        return false;
    }
    void* map = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        *error = std::string("cannot map state file: ") + strerror(errno);
        return false;
    }
    header = static_cast<Header*>(map);
    slots = reinterpret_cast<Slot*>(static_cast<char*>(map) + kHeaderBytes);
    if (!matches && !initialise(identity)) {
        *error = "cannot lay out the state file";
        munmap(header, mappedBytes);
        header = nullptr;
        slots = nullptr;
        return false;
    }
    return true;
}

bool SimStateFile::initialise(const std::string& identity) {
    memset(header, 0, kHeaderBytes);
    // Zero the table by giving its pages back: the file stays sparse and cheap to lay out.
    if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(kHeaderBytes),
                  off_t(size_t(kCapacity) * sizeof(Slot))) != 0)
        memset(slots, 0, size_t(kCapacity) * sizeof(Slot));
    header->version = kVersion;
    header->capacity = kCapacity;
    strncpy(header->identity, identity.c_str(), kIdentityBytes - 1);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    int rc = pthread_mutex_init(&header->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    // The magic last: a layout cut short is not taken for a state file.
    if (rc == 0) memcpy(header->magic, kMagic, sizeof kMagic);
    return rc == 0;
}

std::string SimStateFile::identity() const {
    return header ? std::string(header->identity, strnlen(header->identity, kIdentityBytes)) : std::string();
}

SimStateFile::Lock::Lock(SimStateFile& file) : mutex(&file.header->lock) {
    if (pthread_mutex_lock(mutex) == EOWNERDEAD) pthread_mutex_consistent(mutex);
}

SimStateFile::Lock::~Lock() { pthread_mutex_unlock(mutex); }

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
    Slot* s = find(space, instance, address, false);
    if (s) *value = s->value;
    return s != nullptr;
}

bool SimStateFile::fetch(uint32_t space, uint32_t instance, uint64_t address, uint64_t initial,
                         uint64_t* value) {
    Lock lock(*this);
    Slot* s = find(space, instance, address, true);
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
    Slot* s = find(space, instance, address, true);
    if (!s) return false;
    s->value = value;
    __atomic_store_n(&s->used, 1u, __ATOMIC_RELEASE);
    return true;
}

void SimStateFile::recordUndefined(uint32_t space, uint32_t instance, uint64_t address, bool write) {
    Lock lock(*this);
    uint32_t n = header->undefinedCount;
    for (uint32_t i = 0; i < n && i < kUndefinedCapacity; ++i) {
        const Undefined& u = header->undefinedList[i];
        if (u.space == space && u.instance == instance && u.address == address && u.write == uint32_t(write))
            return;
    }
    if (n < kUndefinedCapacity) {
        header->undefinedList[n] = {space, instance, address, uint32_t(write), 0};
        header->undefinedCount = n + 1;
    }
}

std::vector<SimStateFile::Entry> SimStateFile::entries() {
    std::vector<Entry> out;
    Lock lock(*this);
    for (uint32_t i = 0; i < kCapacity; ++i)
        if (slots[i].used)
            out.push_back({slots[i].space, slots[i].instance, slots[i].address, slots[i].value});
    return out;
}

std::vector<SimStateFile::Undefined> SimStateFile::undefined() {
    Lock lock(*this);
    uint32_t n = header->undefinedCount < kUndefinedCapacity ? header->undefinedCount : kUndefinedCapacity;
    return std::vector<Undefined>(header->undefinedList, header->undefinedList + n);
}
