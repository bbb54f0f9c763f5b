#pragma once
// A switch of the process's working directory, undone at the end of the scope.
#include <filesystem>
#include <string>

class WorkingDir {
public:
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
