#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FpgaRequests.h"
#include "FpgaZORImpl.h"
#include "gbs_file.h"
#include "scripted_platform.h"
#include "fixture_root.h"

using namespace FpgaZOR;

namespace {

constexpr uint64_t kFirstId = 0x0123456789ABCDEFull;
constexpr uint64_t kSecondId = 0xFEDCBA9876543210ull;
constexpr unsigned long kProgram = 0x40086600;
constexpr unsigned long kFme = 0xC0086604;

// A card whose FME registers hold kFirstId and kSecondId; one register can be made to fail,
// and the program request keeps a copy of the body it was given.
struct Card {
    uint64_t failingRegister = 0;
    int programResult = 0;
    std::vector<uint64_t> registersRead;
    std::string body;

    ScriptedPlatform::Handler handler() {
        return [this](const std::string&, unsigned long number, void* payload) {
            if (number == kFme) {
                auto* csr = static_cast<fpga_fme_csr_t*>(payload);
                registersRead.push_back(csr->offset);
                if (csr->offset == failingRegister) return ScriptedPlatform::fail(EIO);
                csr->value = csr->offset == 0x50A8 ? kFirstId : csr->offset == 0x50B0 ? kSecondId : 0x60;
                return 0;
            }
            EXPECT_EQ(kProgram, number);
            const auto* image = static_cast<const fpga_program_t*>(payload);
            body.assign(reinterpret_cast<const char*>(image->address), image->length);
            if (programResult < 0) return ScriptedPlatform::fail(EIO);
            return programResult;
        };
    }
};

struct ProgramCase {
    const char* name;
    const char* file;     // name in the fixture directory; "" for an empty name
    const char* content;  // nullptr: no such file
    size_t size;          // bytes of content
    uint64_t failingRegister;
    int programResult;
    int expected;
    std::vector<unsigned long> requests;
};

TEST(ProgramAFU, RefusesOrProgramsByFileAndCard) {
    const std::string match = gbsImage(kFirstId, kSecondId, "BODY");
    const std::string wrongFirst = gbsImage(kFirstId + 1, kSecondId, "BODY");
    const std::string wrongSecond = gbsImage(kFirstId, kSecondId + 1, "BODY");
    const std::string badMagic = gbsImage(kFirstId, kSecondId, "BODY", 0x1D1F8681u);
    const std::vector<unsigned long> check = {kFme, kFme, kFme};
    const std::vector<unsigned long> program = {kFme, kFme, kFme, kProgram};
    const ProgramCase cases[] = {
        {"empty name", "", nullptr, 0, 0, 0, -36, {}},
        {"upper-case extension", "card.GBS", match.data(), match.size(), 0, 0, -76, {}},
        {"no dot", "cardgbs", match.data(), match.size(), 0, 0, -76, {}},
        {"last dot decides", "card.gbs.bak", match.data(), match.size(), 0, 0, -76, {}},
        {"missing file", "missing.gbs", nullptr, 0, 0, 0, -77, {}},
        {"empty file", "empty.gbs", "", 0, 0, 0, -79, {}},
        {"shorter than its header", "short.gbs", match.data(), 19, 0, 0, -79, {}},
        {"bad magic", "magic.gbs", badMagic.data(), badMagic.size(), 0, 0, -78, {}},
        {"first identifier differs", "first.gbs", wrongFirst.data(), wrongFirst.size(), 0, 0, -78, check},
        {"second identifier differs", "second.gbs", wrongSecond.data(), wrongSecond.size(), 0, 0, -78, check},
        {"unused register unreadable", "r60.gbs", match.data(), match.size(), 0x60, 0, -78, {kFme}},
        {"identifier register unreadable", "r50b0.gbs", match.data(), match.size(), 0x50B0, 0, -78, check},
        {"several dots", "load.v2.gbs", match.data(), match.size(), 0, 0, 0, program},
        {"header only", "header.gbs", match.data(), 20, 0, 0, 0, program},
        {"card refuses", "refused.gbs", match.data(), match.size(), 0, -1, EIO, program},
    };
    FixtureRoot dir;
    for (const ProgramCase& c : cases) {
        std::string path;
        if (*c.file) path = c.content ? dir.text(c.file, std::string(c.content, c.size)) : dir.at(c.file);
        auto platform = std::make_shared<ScriptedPlatform>();
        Card card;
        card.failingRegister = c.failingRegister;
        card.programResult = c.programResult;
        platform->handler = card.handler();
        EXPECT_EQ(c.expected, FpgaZORImpl(platform).ProgramAFU(cardAt("/dev/fpga0"), path)) << c.name;
        std::vector<unsigned long> numbers;
        for (const auto& r : platform->requests) numbers.push_back(r.second);
        EXPECT_EQ(c.requests, numbers) << c.name;
        // The check reads its registers in a fixed order, and only as far as it gets.
        const std::vector<uint64_t> order = {0x60, 0x50A8, 0x50B0};
        const size_t reads = std::count(numbers.begin(), numbers.end(), kFme);
        EXPECT_EQ(std::vector<uint64_t>(order.begin(), order.begin() + reads), card.registersRead) << c.name;
        EXPECT_TRUE(platform->allClosed()) << c.name;
    }
}

TEST(ProgramAFU, MatchingFileBodyArrivesIntactWithoutItsHeader) {
    std::string body;
    for (int i = 0; i < 70000; ++i) body.push_back(static_cast<char>((i * 131) ^ (i >> 8)));
    FixtureRoot dir;
    const std::string path = dir.text("fpga.gbs", gbsImage(kFirstId, kSecondId, body));
    auto platform = std::make_shared<ScriptedPlatform>();
    Card card;
    platform->handler = card.handler();
    ASSERT_EQ(0, FpgaZORImpl(platform).ProgramAFU(cardAt("/dev/fpga0"), path));
    EXPECT_EQ(body.size(), card.body.size());
    EXPECT_TRUE(body == card.body);
}

TEST(ProgramAFU, NodeThatCannotBeOpenedForProgramming) {
    FixtureRoot dir;
    const std::string path = dir.text("fpga.gbs", gbsImage(kFirstId, kSecondId, "BODY"));
    auto platform = std::make_shared<ScriptedPlatform>();
    Card card;
    platform->handler = card.handler();
    platform->opensAllowed = 3;  // the three register reads
    EXPECT_EQ(-70, FpgaZORImpl(platform).ProgramAFU(cardAt("/dev/fpga0"), path));
    EXPECT_TRUE(card.body.empty());
}

TEST(ProgramAFU, WithoutNodeNothingIsProgrammed) {
    FixtureRoot dir;
    const std::string path = dir.text("fpga.gbs", gbsImage(0, 0, "BODY"));
    auto platform = std::make_shared<ScriptedPlatform>();
    EXPECT_EQ(0, FpgaZORImpl(platform).ProgramAFU(FPGA_DEVINFO(), path));
    EXPECT_EQ(0, platform->openCount);
}

// Only a regular file that no one but its owner may write is a bitstream: a FIFO would
// block the load until some writer came, a link could point anywhere, and a file group or
// others may write could be swapped under the check. Each is refused at once, nothing sent.
TEST(ProgramAFU, AnythingButARegularFileOfItsOwnerIsRefusedAtOnce) {
    FixtureRoot dir;
    const std::string real = dir.text("real.gbs", gbsImage(kFirstId, kSecondId, "BODY"));
    const std::string fifo = dir.at("fifo.gbs");
    const std::string link = dir.at("link.gbs");
    const std::string directory = dir.at("dir.gbs");
    const std::string groupWritable = dir.text("group.gbs", gbsImage(kFirstId, kSecondId, "BODY"));
    const std::string otherWritable = dir.text("other.gbs", gbsImage(kFirstId, kSecondId, "BODY"));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
    ASSERT_EQ(0, mkdir(directory.c_str(), 0700));
    ASSERT_EQ(0, chmod(groupWritable.c_str(), 0664));
    ASSERT_EQ(0, chmod(otherWritable.c_str(), 0646));
    for (const std::string& path : {fifo, link, directory, groupWritable, otherWritable}) {
        auto platform = std::make_shared<ScriptedPlatform>();
        Card card;
        platform->handler = card.handler();
        auto result = std::async(
            std::launch::async, [&] { return FpgaZORImpl(platform).ProgramAFU(cardAt("/dev/fpga0"), path); });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << path << " blocks the load";
            close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // a writer releases the open
        }
        EXPECT_EQ(-77, result.get()) << path;
        EXPECT_TRUE(platform->requests.empty()) << path;
    }
}

TEST(ProgramAFU, FileBeyondA32BitSizeIsRefusedUnread) {
    FixtureRoot dir;
    const std::string path = dir.text("huge.gbs", gbsImage(kFirstId, kSecondId, "BODY"));
    // Sparse: 2 GiB plus the header, whose 32-bit size would wrap.
    ASSERT_EQ(0, truncate(path.c_str(), (1ll << 31) + 20));
    auto platform = std::make_shared<ScriptedPlatform>();
    EXPECT_EQ(-79, FpgaZORImpl(platform).ProgramAFU(cardAt("/dev/fpga0"), path));
    EXPECT_TRUE(platform->requests.empty());
}

// Peak resident memory of this process so far, in KiB.
long peakKiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A large file that is no bitstream is refused on its 20-byte header: its body is never
// read, nor is memory taken for it.
TEST(ProgramAFU, HeaderIsCheckedBeforeTheBodyTakesMemory) {
    constexpr long long kSize = 1ll << 30;
    FixtureRoot dir;
    const std::string path =
        dir.text("zeros.gbs", gbsImage(kFirstId, kSecondId, "BODY", 0));  // sparse zeros after the header
    ASSERT_EQ(0, truncate(path.c_str(), kSize));
    auto platform = std::make_shared<ScriptedPlatform>();
    const long before = peakKiB();
    EXPECT_EQ(-78, FpgaZORImpl(platform).ProgramAFU(cardAt("/dev/fpga0"), path));
    EXPECT_LT(peakKiB() - before, kSize / 1024 / 4) << "the body was taken into memory";
    EXPECT_TRUE(platform->requests.empty());
}

}  // namespace
