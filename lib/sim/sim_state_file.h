#pragma once
// The simulated server's register values in a file mapped shared, so that they outlive the
// process (a killed run leaves its changes behind, as on real hardware) and a run and its
// forked children see one machine. A robust process-shared lock guards the table: a process
// killed while holding it cannot wedge the others.
#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

class SimStateFile {
public:
    // One stored value. `space` and `instance` say whose register it is, `address` which.
    struct Entry {
        uint32_t space;
        uint32_t instance;
        uint64_t address;
        uint64_t value;
    };
    // An access to something the server does not define.
    struct Undefined {
        uint32_t space;
        uint32_t instance;
        uint64_t address;
        uint32_t write;
        uint32_t pad;
    };

    enum class Mode { Open, AttachOnly };

    SimStateFile() = default;
    ~SimStateFile();
    SimStateFile(const SimStateFile&) = delete;
    SimStateFile& operator=(const SimStateFile&) = delete;

    // path empty: a fresh private file. A file that is not empty and not a state file is
    // refused. A state file made for another identity or version is laid out afresh (Open)
    // unless another process uses it, or refused (AttachOnly; an empty identity then accepts
    // any). The file stays locked shared while this object uses it.
    bool open(const std::string& path, const std::string& identity, Mode mode, std::string* error);
    bool isOpen() const { return header != nullptr; }
    // The open file, for a lock on the server it holds; closing it is this object's alone.
    int descriptor() const { return fd; }
    std::string identity() const;

    // False when absent.
    bool lookup(uint32_t space, uint32_t instance, uint64_t address, uint64_t* value);
    // The stored value, created with `initial` when absent. False only when the table is full.
    bool fetch(uint32_t space, uint32_t instance, uint64_t address, uint64_t initial, uint64_t* value);
    bool store(uint32_t space, uint32_t instance, uint64_t address, uint64_t value);
    void recordUndefined(uint32_t space, uint32_t instance, uint64_t address, bool write);

    std::vector<Entry> entries();
    std::vector<Undefined> undefined();

    // Holds the table's lock; a lock left by a killed holder is taken over.
    class Lock {
    public:
        explicit Lock(SimStateFile& file);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pthread_mutex_t* mutex;
    };

    static constexpr uint32_t kCapacity = 1u << 18;
    static constexpr uint32_t kUndefinedCapacity = 256;

private:
    struct Header;
    struct Slot;

    bool initialise(const std::string& identity);
    // Maps the open file, laying it out when it must and `alone` allows; a refusal is
    // described in *refusal, other failures in *error.
    bool attach(const std::string& identity, Mode mode, bool alone, const char** refusal, std::string* error);
    Slot* find(uint32_t space, uint32_t instance, uint64_t address, bool create);

    int fd = -1;
    Header* header = nullptr;
    Slot* slots = nullptr;
    size_t mappedBytes = 0;
};
