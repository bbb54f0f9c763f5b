#pragma once
// The tests' one scratch directory, removed with everything in it at the end of the scope.
// Files are named relative to it, their directories made on the way; it also stands for a
// machine's root (device files, procfs PCI files and a release file are ordinary files in it).
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
// A file the system can run (a script with its #! line).
inline void writeScript(const std::string& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

class FixtureRoot {
public:
    FixtureRoot() {
        char name[] = "/tmp/zor-root-XXXXXX";
        const char* made = mkdtemp(name);
        dir = made ? made : "";
    }
    ~FixtureRoot() {
        if (!dir.empty()) nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    FixtureRoot(const FixtureRoot&) = delete;
    FixtureRoot& operator=(const FixtureRoot&) = delete;

    const std::string& path() const { return dir; }
    std::string at(const std::string& rel) const { return dir + "/" + rel; }
    std::string operator/(const std::string& rel) const { return at(rel); }

    // A (sparse) file of the given size, with the directories above it; its path.
    std::string file(const std::string& rel, uint64_t size) const {
        makeParents(rel);
        int fd = open(at(rel).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            if (ftruncate(fd, static_cast<off_t>(size)) != 0) size = 0;
            close(fd);
        }
        return at(rel);
    }
    std::string text(const std::string& rel, const std::string& content) const {
        file(rel, 0);
        poke(rel, 0, content.data(), content.size());
        return at(rel);
    }
    std::string read(const std::string& rel) const { return readFile(at(rel)); }
    // One MSR file per processor, long enough for every register number.
    void msrFiles(unsigned count) const {
        for (unsigned cpu = 0; cpu < count; ++cpu) file(msrFile(cpu), (1ull << 32) + 8);
    }
    static std::string msrFile(unsigned cpu) { return "dev/cpu/" + std::to_string(cpu) + "/msr"; }

    void poke(const std::string& rel, uint64_t offset, const void* data, size_t size) const {
        int fd = open(at(rel).c_str(), O_WRONLY);
        if (fd >= 0) {
            if (pwrite(fd, data, size, static_cast<off_t>(offset)) < 0) size = 0;
            close(fd);
        }
    }
    std::vector<unsigned char> peek(const std::string& rel, uint64_t offset, size_t size) const {
        std::vector<unsigned char> bytes(size, 0);
        int fd = open(at(rel).c_str(), O_RDONLY);
        if (fd >= 0) {
            ssize_t n = pread(fd, bytes.data(), size, static_cast<off_t>(offset));
            bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
            close(fd);
        }
        return bytes;
    }
    template <typename T>
    void pokeValue(const std::string& rel, uint64_t offset, T value) const {
        poke(rel, offset, &value, sizeof value);
    }
    template <typename T>
    T peekValue(const std::string& rel, uint64_t offset) const {
        T value{};
        auto bytes = peek(rel, offset, sizeof value);
        if (bytes.size() == sizeof value) memcpyValue(&value, bytes.data());
        return value;
    }

private:
    template <typename T>
    static void memcpyValue(T* value, const unsigned char* bytes) {
        unsigned char* to = reinterpret_cast<unsigned char*>(value);
        for (size_t i = 0; i < sizeof(T); ++i) to[i] = bytes[i];
    }
    void makeParents(const std::string& rel) const {
        for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            mkdir(at(rel.substr(0, slash)).c_str(), 0700);
    }
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

    std::string dir;
};
