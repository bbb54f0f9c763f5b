#pragma once
// A small reader for the ELF64 relocatable objects of the kernel sources.
#include <cstdint>
#include <string>
#include <vector>

struct ElfSymbol {
    std::string name;
    std::uint64_t value;
    std::uint16_t section;
    bool global;
    bool defined;
};

class ElfObject {
public:
    bool load(const std::string& path);
    const std::vector<ElfSymbol>& symbols() const { return symbols_; }
    const ElfSymbol* symbol(const std::string& name) const;
    // Bytes of the section that holds `sym`, from sym + offset.
    std::vector<std::uint8_t> bytesAt(const ElfSymbol& sym, std::int64_t offset, std::size_t count) const;
    std::string sectionName(std::uint16_t index) const;
    bool hasSection(const std::string& name) const;
    // Offsets (in section `index`) that carry a relocation.
    std::vector<std::uint64_t> relocationOffsets(std::uint16_t index) const;

private:
    struct Section {
        std::string name;
        std::uint32_t type;
        std::uint64_t offset, size;
        std::uint32_t link, info;
    };
    std::vector<std::uint8_t> file_;
    std::vector<Section> sections_;
    std::vector<ElfSymbol> symbols_;
};

// Path of a kernel's object file in the build, or "" when not found.
std::string kernelObjectPath(const std::string& kernel);
