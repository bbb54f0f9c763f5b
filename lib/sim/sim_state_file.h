#pragma once
// The simulated server's register values in a file mapped shared, so that they outlive the
// process (a killed run leaves its changes behind, as on real hardware) and a run and its
// forked children see one machine. A robust process-shared lock guards the table: a process
// killed while holding it cannot wedge the others.
//
// Other processes can write anything into the file, so nothing in it is taken on trust: a
// header whose words are not what this layout and its lock hold in use is refused at open,
// and no wait for the file's locks lasts for ever. A wait gives up, with a message, once its
// lock cannot be trusted any more, once it has lasted far beyond any holder's working time,
// or soon after the run's stop; from then on every access fails at once.
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class StopCheck;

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
    // refused, and so is a state file of this layout whose header cannot be trusted, or one
    // whose disk has no room for its table. A state file made for another identity or version
    // is laid out afresh (Open) unless another process uses it, or refused (AttachOnly; an
    // empty identity then accepts any). The file stays locked shared while this object uses it.
    bool open(const std::string& path, const std::string& identity, Mode mode, std::string* error);
    // open() in two steps, for a caller that locks the file between them (the run's hold on
    // its server): the file alone, opened or made, with nothing in it read or written; then
    // checked or laid out, and mapped. After a failure of the second the file is closed.
    bool openFile(const std::string& path, const std::string& identity, Mode mode, std::string* error);
    bool useFile(std::string* error);
    bool isOpen() const { return header != nullptr; }
    // The open file, for a lock on the server it holds; closing it is this object's alone.
    int descriptor() const { return fd; }
    std::string identity() const;

    // Each access holds the table's lock, and fails when it cannot take it (broken()).
    // False when absent.
    bool lookup(uint32_t space, uint32_t instance, uint64_t address, uint64_t* value);
    // The stored value, created with `initial` when absent. False when the table is full.
    bool fetch(uint32_t space, uint32_t instance, uint64_t address, uint64_t initial, uint64_t* value);
    bool store(uint32_t space, uint32_t instance, uint64_t address, uint64_t value);
    void recordUndefined(uint32_t space, uint32_t instance, uint64_t address, bool write);

    std::vector<Entry> entries();
    std::vector<Undefined> undefined();

    // Whether a wait for the table's lock gave up: every access since has failed at once. The
    // reason went to standard error when it did.
    bool broken() const { return failed.load(); }
    std::string failure() const;

    // Holds the table's lock, unless the wait for it gave up; a lock left by a killed holder
    // is taken over.
    class Lock {
    public:
        explicit Lock(SimStateFile& file);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool held() const { return taken; }

    private:
        SimStateFile& file;
        bool taken;
    };

    // What ends a wait for the file's locks, process-wide: the run's stop once the wait has
    // lasted half a second (the front end hands it down through the platform door), and a
    // patience of ten seconds (a holder needs microseconds), which a test may shorten.
    static void watchStop(const StopCheck* stop);
    static double setPatience(double seconds);  // the patience before

    static constexpr uint32_t kCapacity = 1u << 18;
    static constexpr uint32_t kUndefinedCapacity = 256;

private:
    struct Header;
    struct Slot;

    bool initialise(const std::string& identity);
    // Maps the open file, laying it out when it must and `alone` allows; a refusal is
    // described in *refusal, other failures in *error.
    bool attach(const std::string& identity, Mode mode, bool alone, std::string* refusal, std::string* error);
    // Reserves a block on the disk for every page of the table; a refusal when it cannot.
    // `alone`: no other process uses the file, so its empty blocks may be written.
    bool reserve(bool alone, std::string* refusal);
    // Lays the open file (of `size` bytes) out anew, alone; a disk without room for its table
    // leaves it as it was.
    bool layOut(const std::string& identity, off_t size, std::string* refusal, std::string* error);
    bool map(std::string* error);
    void unmap();
    // Why the mapped header of this layout cannot be trusted; empty when it can.
    std::string headerDoubt() const;
    // The file's shared lock, waited for while another opener holds it alone.
    bool shareLock(std::string* refusal);
    bool takeLock();
    // Records why a wait gave up (once, and on standard error); false.
    bool giveUp(const std::string& why);
    Slot* find(uint32_t space, uint32_t instance, uint64_t address, bool create);

    std::string path;
    std::string named;   // the file as messages name it
    std::string wanted;  // the identity asked for
    Mode mode = Mode::Open;
    int fd = -1;
    Header* header = nullptr;
    Slot* slots = nullptr;
    size_t mappedBytes = 0;
    std::atomic<bool> failed{false};
    mutable std::mutex failureLock;
    std::string failureText;
};
