/*
 * Test helpers for files: TempDir makes a unique directory under /tmp and removes it with its
 * contents when destroyed, WorkingDir switches the working directory for one scope and then
 * restores it, and two functions read and write whole files in binary mode.
 */
#pragma once
// A scratch directory removed with everything in it, and a working-directory switch
// that is undone at the end of the scope.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/zor_app_test_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // When mkdtemp fails the path stays empty, and the destructor then removes nothing.
        m_path = made ? made : "";
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

class WorkingDir {
public:
    // The old directory is saved first, and the throwing overload of current_path makes a
    // directory that cannot be entered end construction with an exception.
    explicit WorkingDir(const std::string& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() {
        std::error_code ignored;
        std::filesystem::current_path(m_old, ignored);
    }

private:
    std::filesystem::path m_old;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
