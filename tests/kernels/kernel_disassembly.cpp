/*
 * Turns a built kernel object into lines that tests compare. decode gathers the defined .text
 * symbols as labels and parses one objdump listing into addresses, squeezed text and numeric jump
 * targets. loopLines cuts the range between two labels into lines, placing chunk labels at their
 * addresses and rebasing jump targets to the range start. resolveLines brings rule-written lines
 * with named targets into that form through the same label map, and sameLines reports the first
 * difference.
 */
#include "kernel_disassembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "elf_object.h"

namespace {

// Collapses each run of spaces and tabs into one space and drops leading and trailing ones. A line
// with a tab after the mnemonic and two spaces after a comma comes out with single spaces
// throughout.
std::string squeeze(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool isLabelLine(const std::string& s) { return !s.empty() && s.back() == ':'; }

// Runs of labels that share an address come out in name order on both sides.
void sortLabelRuns(std::vector<std::string>& lines) {
    // Each pass either sorts a maximal run of "name:" lines in place and jumps past it, or steps
    // by one on an instruction line, where the run is empty. Instruction lines never move.
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i;
        while (j < lines.size() && isLabelLine(lines[j])) ++j;
        std::sort(lines.begin() + i, lines.begin() + j);
        i = j == i ? i + 1 : j;
    }
}

// Only chunk labels and bk enter the compared lines; other .text symbols inside the range are
// dropped.
bool comparedLabel(const std::string& name) { return name.rfind("block_", 0) == 0 || name == "bk"; }

}  // namespace

std::string hex(std::int64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<long long>(v));
    return buf;
}

std::int64_t Image::address(const std::string& label) const {
    auto it = at.find(label);
    return it == at.end() ? -1 : static_cast<std::int64_t>(it->second);
}

Image decode(const std::string& kernel) {
    Image img;
    const std::string path = kernelObjectPath(kernel);
    ElfObject obj;
    if (path.empty() || !obj.load(path)) {
        img.error = "no object for " + kernel;
        return img;
    }
    for (const ElfSymbol& s : obj.symbols())
        if (s.defined && obj.sectionName(s.section) == ".text") img.at[s.name] = s.value;
    const std::string cmd = "objdump -d -M intel --no-show-raw-insn -j .text '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        img.error = "objdump could not be started";
        return img;
    }
    char line[512];
    while (fgets(line, sizeof line, p)) {
        // "     4f4:\tvfmsub231pd ymm0,ymm16,ymm18"
        char* colon = std::strchr(line, ':');
        char* tab = std::strchr(line, '\t');
        // Only instruction lines have a hex address ending at a colon that a tab follows directly.
        // Symbol headers ending in "<name>:" and the file banner fail this test.
        if (!colon || !tab || tab != colon + 1) continue;
        char* end = nullptr;
        std::uint64_t at = std::strtoull(line, &end, 16);
        if (end != colon) continue;
        std::string text = tab + 1;
        text = squeeze(text.substr(0, text.find_first_of("#\n")));
        Insn insn{at, text};
        // The rewrite happens only when the first operand is entirely hex. "jne 516 <label>"
        // becomes text "jne" with target 0x516, while "jmp r15" stops parsing at r and keeps its
        // full text with target -1.
        if (text[0] == 'j') {  // "jne 516 <label>": mnemonic and target
            std::istringstream words(text);
            std::string mnemonic, target;
            words >> mnemonic >> target;
            char* hexEnd = nullptr;
            std::uint64_t t = std::strtoull(target.c_str(), &hexEnd, 16);
            if (!target.empty() && *hexEnd == '\0') {
                insn.text = mnemonic;
                insn.target = static_cast<std::int64_t>(t);
            }
        }
        img.insns.push_back(insn);
    }
    if (pclose(p) != 0 || img.insns.empty()) img.error = "objdump failed on " + path;
    return img;
}

std::vector<std::string> loopLines(const Image& img, const std::string& from, const std::string& to) {
    std::vector<std::string> lines;
    const std::int64_t start = img.address(from), end = img.address(to);
    if (start < 0 || end < start) return {"no labels " + from + " .. " + to};
    std::multimap<std::uint64_t, std::string> labels;
    for (const auto& [name, at] : img.at)
        if (comparedLabel(name) && static_cast<std::int64_t>(at) >= start &&
            static_cast<std::int64_t>(at) < end)
            labels.emplace(at, name);
    auto label = labels.begin();
    for (const Insn& i : img.insns) {
        const auto at = static_cast<std::int64_t>(i.at);
        if (at < start) continue;
        if (at >= end) break;
        // A label comes out before the first instruction at or past its address, so a label on a
        // dropped nop still appears. Labels past the last instruction are flushed after the loop.
        // With from at 0x4f4, a jump to 0x516 reads "jne @0x22".
        for (; label != labels.end() && label->first <= i.at; ++label) lines.push_back(label->second + ":");
        if (i.text == "nop") continue;
        lines.push_back(i.target < 0 ? i.text : i.text + " @" + hex(i.target - start));
    }
    for (; label != labels.end(); ++label) lines.push_back(label->second + ":");
    sortLabelRuns(lines);
    return lines;
}

std::vector<std::string> resolveLines(const Image& img, const std::string& from,
                                      std::vector<std::string> lines) {
    const std::int64_t start = img.address(from);
    for (std::string& line : lines) {
        if (line[0] != 'j') continue;
        const std::size_t space = line.find(' ');
        const std::string target = line.substr(space + 1);
        if (target.rfind("block_", 0) != 0 && target != "bk") continue;  // jmp r15
        const std::int64_t at = img.address(target);
        // The base is from, as in loopLines, so both sides give the same offset. An unknown label
        // keeps its name and a note and cannot match any loopLines line.
        line = line.substr(0, space) + (at < 0 ? " " + target + " (no such label)" : " @" + hex(at - start));
    }
    sortLabelRuns(lines);
    return lines;
}

::testing::AssertionResult sameLines(const std::vector<std::string>& got,
                                     const std::vector<std::string>& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    if (i == got.size() && i == want.size()) return ::testing::AssertionSuccess();
    const std::size_t from = i < 6 ? 0 : i - 6;
    auto part = [&](const std::vector<std::string>& v) {
        return std::vector<std::string>(v.begin() + std::min(from, v.size()),
                                        v.begin() + std::min(i + 4, v.size()));
    };
    return ::testing::AssertionFailure()
           << "first difference at line " << i << " (" << got.size() << " lines, " << want.size()
           << " wanted)\ngot:" << showLines(part(got)) << "\nwant:" << showLines(part(want));
}

std::string showLines(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& i : v) s += "\n  " + i;
    return s;
}
