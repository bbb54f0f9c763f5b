/*
 * Creates a uniquely named directory under /tmp on construction and deletes its whole tree on
 * destruction. file() and write() only build and fill paths inside it, so their paths are valid
 * only while the object lives.
 */
#pragma once
// A private directory for fixture files, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zor-fpga-XXXXXX";
        // mkdtemp fills in the six X's of the pattern in place; when it fails m_path stays empty,
        // so file("a") yields "/a".
        m_path = mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

private:
    std::string m_path;
};
