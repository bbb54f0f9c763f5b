/*
 * Reads one ELF64 object wholly into memory, then builds a list of its sections and a list of the
 * symbols from its symbol tables. symbol, bytesAt, sectionName, hasSection and relocationOffsets
 * all answer from the buffer and those two lists, so they mean something only after load has
 * returned true.
 */
#include "elf_object.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>

bool ElfObject::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // The stream was opened at its end (ios::ate), so tellg gives the file size; the whole file is
    // read in one call.
    file_.resize(static_cast<std::size_t>(in.tellg()));  // one read: the objects are large
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(file_.data()), static_cast<std::streamsize>(file_.size())))
        return false;
    if (file_.size() < sizeof(Elf64_Ehdr)) return false;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file_.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
    // Headers are copied out with memcpy rather than cast in place, so no alignment is assumed for
    // the buffer.
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    for (int i = 0; i < eh.e_shnum; ++i)
        std::memcpy(&sh[i], file_.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
    // Each sh_name is an offset into the section-name string table at index e_shstrndx, so names
    // point into file_.
    const char* shstr = reinterpret_cast<const char*>(file_.data() + sh[eh.e_shstrndx].sh_offset);
    for (const Elf64_Shdr& s : sh)
        sections_.push_back({shstr + s.sh_name, s.sh_type, s.sh_offset, s.sh_size, s.sh_link, s.sh_info});
    for (const Section& s : sections_) {
        if (s.type != SHT_SYMTAB) continue;
        // A symbol table's link field names its string table, which holds the symbol names.
        const char* str = reinterpret_cast<const char*>(file_.data() + sections_[s.link].offset);
        // Starting at one entry in skips the null symbol at index 0. Section and file symbols are
        // dropped, global means any binding other than local (weak counts), and defined means the
        // section index is not SHN_UNDEF.
        for (std::uint64_t off = sizeof(Elf64_Sym); off < s.size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file_.data() + s.offset + off, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) == STT_SECTION || ELF64_ST_TYPE(sym.st_info) == STT_FILE) continue;
            symbols_.push_back({str + sym.st_name, sym.st_value, sym.st_shndx,
                                ELF64_ST_BIND(sym.st_info) != STB_LOCAL, sym.st_shndx != SHN_UNDEF});
        }
    }
    return true;
}

// Linear search; with repeated names the first one loaded wins.
const ElfSymbol* ElfObject::symbol(const std::string& name) const {
    for (const ElfSymbol& s : symbols_)
        if (s.name == name) return &s;
    return nullptr;
}

std::vector<std::uint8_t> ElfObject::bytesAt(const ElfSymbol& sym, std::int64_t offset,
                                             std::size_t count) const {
    // at() throws std::out_of_range when the symbol's section index lies past the section list.
    const Section& s = sections_.at(sym.section);
    std::int64_t start = static_cast<std::int64_t>(sym.value) + offset;
    // A window outside the section gives an empty vector: a symbol at 0x10 with offset -0x20
    // starts at -0x10 and is refused, as is any count reaching past the section size.
    if (start < 0 || static_cast<std::uint64_t>(start) + count > s.size) return {};
    const std::uint8_t* p = file_.data() + s.offset + start;
    return std::vector<std::uint8_t>(p, p + count);
}

// An index past the list gives "".
std::string ElfObject::sectionName(std::uint16_t index) const {
    return index < sections_.size() ? sections_[index].name : "";
}

bool ElfObject::hasSection(const std::string& name) const {
    for (const Section& s : sections_)
        if (s.name == name) return true;
    return false;
}

// Gathers r_offset of every entry in each SHT_RELA section whose info field names section `index`;
// the loop stops at the last whole entry.
std::vector<std::uint64_t> ElfObject::relocationOffsets(std::uint16_t index) const {
    std::vector<std::uint64_t> offsets;
    for (const Section& s : sections_) {
        if (s.type != SHT_RELA || s.info != index) continue;
        for (std::uint64_t off = 0; off + sizeof(Elf64_Rela) <= s.size; off += sizeof(Elf64_Rela)) {
            Elf64_Rela r;
            std::memcpy(&r, file_.data() + s.offset + off, sizeof r);
            offsets.push_back(r.r_offset);
        }
    }
    return offsets;
}

// Reads the object list named by ZOR_COMMON_OBJECTS_LIST line by line and returns the first path
// ending in "/kernels/src/<kernel>.S.o". If the list cannot be opened the loop never runs and ""
// is returned.
std::string kernelObjectPath(const std::string& kernel) {
    std::ifstream list(ZOR_COMMON_OBJECTS_LIST);
    std::string path, suffix = "/kernels/src/" + kernel + ".S.o";
    while (std::getline(list, path))
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return path;
    return "";
}
