// zor-sim starts whatever order its object files are linked in: it is linked again from the
// build's own objects with the build's own link command (CMake's link.txt), the objects only
// put in another order (reversed, and two fixed shuffles, each with the object that makes the
// FPGA cards before the profile catalogue's: the order that shows a start-up reading another's
// table), and each program so made must run `-s` and a short load as the build's program does. The simulated
// FPGA cards are made before main from the chosen profile, built in or read from a file: whatever runs before
// main may read only what the compiler laid out or what is built on first use, never a table another file's
// start-up code builds, which the linker's order of start-ups may not have built yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN)
TEST(ProgramLinkOrder, ProgramIsBuilt) { FAIL() << "zor-sim is not built"; }
#else

const char* const kLinkCommand = ZOR_BUILD_DIR "/CMakeFiles/zor-sim.dir/link.txt";

bool isObject(const std::string& word) {
    return word.size() > 2 && word.compare(word.size() - 2, 2, ".o") == 0;
}

// The link command's words, as the shell that make runs it with reads them.
std::vector<std::string> linkWords(std::string* problem) {
    std::vector<std::string> lines;
    std::istringstream text(readFile(kLinkCommand));
    for (std::string line; std::getline(text, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    if (lines.size() != 1) {
        *problem = std::string(kLinkCommand) + " holds " + std::to_string(lines.size()) +
                   " commands, not one (the build is made by CMake's Makefile generator)";
        return {};
    }
    const ProgramRun split = runProgram(
        programCall("/bin/sh", {"-c", "eval \"set -- $1\" && printf '%s\\n' \"$@\"", "sh", lines[0]}));
    std::vector<std::string> words;
    std::istringstream out(split.out);
    for (std::string word; std::getline(out, word);) words.push_back(word);
    if (split.status != 0) *problem = "the link command's words could not be read: " + split.err;
    return words;
}

// The sources whose order of start-up the orders test: the file that makes the simulated
// FPGA cards before main, and the profile catalogue it reads from there.
const char* const kCardsSource = "fpga/src/sim/fpga_platform_door.cpp";
const char* const kCatalogueSource = "lib/sim/sim_profile_catalogue.cpp";

// Whether the object (a path from the build folder) is compiled from the source (a path from
// the source folder): its own object, or the object of a batch that includes it.
bool compiledFrom(const std::string& object, const std::string& source) {
    const std::string compiled = object.substr(0, object.size() - 2);
    if (compiled.size() > source.size() &&
        compiled.compare(compiled.size() - source.size() - 1, std::string::npos, "/" + source) == 0)
        return true;
    const std::string batch = std::string(ZOR_BUILD_DIR) + "/" + compiled;
    return access(batch.c_str(), R_OK) == 0 &&
           has(readFile(batch), "#include \"" + std::string(ZOR_SOURCE_DIR) + "/" + source + "\"");
}

// The place among the objects of the one compiled from the source; the count when none is,
// or when several are.
size_t placeOf(const std::vector<std::string>& objects, const std::string& source) {
    size_t place = objects.size(), found = 0;
    for (size_t i = 0; i < objects.size(); ++i)
        if (compiledFrom(objects[i], source)) place = i, ++found;
    return found == 1 ? place : objects.size();
}

// The order of n objects: reversed, or shuffled by a fixed seed (std::mt19937's numbers are
// the same in every standard library); then the cards' object and the catalogue's swapped
// where the cards' comes second, so that the cards are made before the catalogue's start-up
// code, if it has any, has run.
std::vector<size_t> order(size_t n, uint32_t seed, size_t cards, size_t catalogue) {
    std::vector<size_t> o(n);
    for (size_t i = 0; i < n; ++i) o[i] = n - 1 - i;
    std::mt19937 rng(seed);
    for (size_t i = n - 1; seed != 0 && i > 0; --i) std::swap(o[i], o[rng() % (i + 1)]);
    const auto at = [&](size_t object) { return size_t(std::find(o.begin(), o.end(), object) - o.begin()); };
    if (at(cards) > at(catalogue)) std::swap(o[at(cards)], o[at(catalogue)]);
    return o;
}

// The link command with its objects in the given order and the program written to `program`;
// its flags and libraries are left where they are.
std::vector<std::string> relinked(const std::vector<std::string>& words, const std::vector<size_t>& o,
                                  const std::string& program) {
    std::vector<size_t> slots;
    for (size_t i = 0; i < words.size(); ++i)
        if (isObject(words[i])) slots.push_back(i);
    std::vector<std::string> out = words;
    for (size_t k = 0; k < slots.size(); ++k) out[slots[k]] = words[slots[o[k]]];
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == "-o") out[i + 1] = program;
    return out;
}

// How a run ended: "exit N", "signal N (name)" or "time limit".
std::string ending(const ProgramRun& run) {
    if (run.timedOut) return "time limit";
    if (run.termSignal)
        return "signal " + std::to_string(run.termSignal) + " (" + strsignal(run.termSignal) + ")";
    return "exit " + std::to_string(run.status);
}

TEST(ProgramLinkOrder, StartsWhateverOrderItsObjectsAreLinkedIn) {
    std::string problem;
    const std::vector<std::string> words = linkWords(&problem);
    ASSERT_TRUE(problem.empty()) << problem;
    size_t objects = 0, outputs = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        objects += isObject(words[i]);
        outputs += words[i] == "-o" && i + 1 < words.size();
    }
    ASSERT_GE(objects, 2u) << "no objects to reorder in " << kLinkCommand;
    ASSERT_EQ(outputs, 1u) << "no single -o in " << kLinkCommand;
    std::vector<std::string> objectList;
    for (const std::string& w : words)
        if (isObject(w)) objectList.push_back(w);
    const size_t cards = placeOf(objectList, kCardsSource), catalogue = placeOf(objectList, kCatalogueSource);
    ASSERT_LT(cards, objects) << "no one object of the link is compiled from " << kCardsSource;
    ASSERT_LT(catalogue, objects) << "no one object of the link is compiled from " << kCatalogueSource;
    ASSERT_NE(cards, catalogue) << kCardsSource << " and " << kCatalogueSource
                                << " compile in one batch: no order of the objects puts one before the other";

    FixtureRoot dir;
    // A profile file built on a built-in one with a card, as ZOR_SIM_PROFILE may name.
    const std::string profileFile =
        dir.text("fpga.profile", "base = cvt_fpga\ntdp = 190\nfpga = 0 0x5e 40 20\n");
    struct Server {
        const char* name;
        std::string profile;     // ZOR_SIM_PROFILE
        std::string systemLine;  // a line of -s that this server's profile gives
    };
    const Server servers[] = {
        {"built-in profile with a card", "cvt_fpga", "Gold 6138P CPU @ 2.00GHz"},
        {"profile file", profileFile, "Thermal Design Power (TDP):          190 W"},
    };
    const std::vector<std::string> load = {"-ct", "5", "-cpucore", "1", "-t", "1", "-q"};
    // What the build's own program says for the load, on each server.
    std::vector<ProgramRun> expected;
    for (const Server& s : servers) {
        expected.push_back(runProgram(
            programCall(ZOR_SIM_BIN, load, {{"ZOR_SIM_PROFILE", s.profile}, kQuickClock}, dir.path())));
        ASSERT_EQ(expected.back().status, 0) << s.name << ": " << expected.back().out << expected.back().err;
        ASSERT_TRUE(has(expected.back().out, "Loaded FPGA driver successfully.")) << expected.back().out;
    }

    const std::pair<const char*, uint32_t> orders[] = {
        {"reversed", 0}, {"shuffled, seed 4", 4}, {"shuffled, seed 7", 7}};
    for (const auto& o : orders) {
        SCOPED_TRACE(o.first);
        const std::string program = dir / (std::string("zor-sim-") + std::to_string(o.second));
        const std::vector<size_t> placed = order(objects, o.second, cards, catalogue);
        const auto at = [&](size_t object) { return std::find(placed.begin(), placed.end(), object); };
        ASSERT_LT(at(cards), at(catalogue)) << "the cards' object is linked after the catalogue's";
        std::vector<std::string> linkArgs = {"-c", "exec \"$@\"", "sh"};
        for (const std::string& w : relinked(words, placed, program)) linkArgs.push_back(w);
        const ProgramRun link = runProgram(programCall("/bin/sh", linkArgs, {}, ZOR_BUILD_DIR));
        ASSERT_EQ(link.status, 0) << "the link failed: " << link.out << link.err;
        for (size_t k = 0; k < sizeof servers / sizeof servers[0]; ++k) {
            const Server& s = servers[k];
            SCOPED_TRACE(s.name);
            const Env env = {{"ZOR_SIM_PROFILE", s.profile}, kQuickClock};
            const ProgramRun report = runProgram(programCall(program, {"-s"}, env, dir.path()));
            EXPECT_EQ(ending(report), "exit 0") << "zor-sim -s\n" << report.err;
            if (report.status == 0) {
                EXPECT_TRUE(has(report.out, s.systemLine)) << report.out;
                EXPECT_TRUE(has(report.out, "FPGA_0 Device ID")) << report.out;
            }
            const ProgramRun run = runProgram(programCall(program, load, env, dir.path()));
            EXPECT_EQ(ending(run), "exit 0") << "zor-sim -ct 5 -cpucore 1 -t 1 -q\n" << run.err;
            if (run.status == 0) {
                EXPECT_EQ(run.out, expected[k].out) << run.err;
            }
        }
    }
}

#endif

}  // namespace
