// Matching persistent-memory DIMMs to slots of the memory model from NFIT handle files
// and device nodes laid out in a fixture directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "mem.h"
#include "memutil.h"
#include "sim_system_fixture.h"

namespace {

// One device nmemN in the fixture: the handle text becomes sys/nmemN/nfit/handle, and node decides
// whether dev/nmemN is created.
struct Device {
    unsigned n;
    const char* handle;  // content of the handle file; null: no handle file
    bool node;           // the device node exists
};

// A slot the case expects marked, given by package, controller, channel and slot index; n is the
// device number whose dev path it should then hold.
struct Slot {
    unsigned package, mc, ch, slot, n;
};

// The expected stdout is compared whole, and the size of marked is checked against the total count
// of marked slots, so any extra marked slot fails the case.
struct MatchCase {
    const char* name;
    std::vector<Device> devices;
    int result;
    const char* output;  // "%s" stands for the device root
    std::vector<Slot> marked;
};

// Two packages, two controllers of three channels of two slots each.
const MatchCase kMatchCases[] = {
    // clang-format off
    {"no devices", {}, -1, "", {}},
    {"handle 0x1120 is socket 1, controller 1, channel 2, slot 0",
     {{0, "0x1120\n", true}}, -1, "", {{1, 1, 2, 0, 0}}},
    {"decimal handle", {{0, "273", true}}, -1, "", {{0, 1, 1, 1, 0}}},
    {"socket beyond the packages is skipped silently",
     {{0, "0x2000", true}, {1, "0x0011", true}}, -1, "", {{0, 0, 1, 1, 1}}},
    {"controller, channel or slot beyond the model is skipped silently",
     {{0, "0x0200", true}, {1, "0x0030", true}, {2, "0x0002", true}, {3, "0x1001", true}}, -1, "", {{1, 0, 0, 1, 3}}},
    {"walk ends at the first missing handle",
     {{0, "0x0000", true}, {2, "0x0001", true}}, -1, "", {{0, 0, 0, 0, 0}}},
    {"empty handle ends the walk with a message",
     {{0, "0x0000", true}, {1, "", true}, {2, "0x0001", true}}, -1,
     "NMEM NFIT handle has unexpected format!\n", {{0, 0, 0, 0, 0}}},
    {"a handle that is not a number is malformed",
     {{0, "nmem-abc", true}}, -1, "NMEM NFIT handle has unexpected format!\n", {}},
    {"missing node is reported and the walk goes on",
     {{0, "0x0010", false}, {1, "0x0011", true}}, -1, "Cannot open %snmem0\n", {{0, 0, 1, 1, 1}}},
    // clang-format on
};

// Replaces only the first "%s" with root; a format without one comes back unchanged, so the empty
// output stays empty.
std::string expand(const char* format, const std::string& root) {
    std::string out = format;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, root);
    return out;
}

TEST(NvDimmMatch, HandlesAndNodesMarkTheirSlots) {
    SimSystem sys(simSystemProfile("two_package"));
    std::unique_ptr<SystemStats> model = sys.model();
    ASSERT_TRUE(model->initialize(false, false));
    // These counts are the shape the cases' coordinates rely on; under another profile the
    // out-of-range cases would test something else.
    ASSERT_EQ(model->packageCount(), 2u);
    ASSERT_EQ(model->memStats(0)->numMCs(), 2);
    ASSERT_EQ(model->memStats(0)->maxChannels(), 3);
    ASSERT_EQ(model->memStats(0)->maxSlots(), 2);

    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(c.name);
        FixtureRoot root;
        // A fresh root per case, with the matcher pointed at its sys/ and dev/, so no case sees
        // another's files.
        nvdimm::setRoots(root.at("sys/"), root.at("dev/"));
        for (const Device& d : c.devices) {
            const std::string name = "nmem" + std::to_string(d.n);
            if (d.handle) root.text("sys/" + name + "/nfit/handle", d.handle);
            if (d.node) root.file("dev/" + name, 0);
        }
        // The model is shared by every case, so each slot's mark and path are cleared first;
        // otherwise a slot marked earlier would be counted again here.
        for (unsigned pkg = 0; pkg < 2; ++pkg)
            for (MemMC& mc : model->memStats(pkg)->mem()->getMemMC())
                for (MemChann& ch : mc.channels)
                    for (MemSlot& s : ch.slots) {
                        s.hasNvDevice = false;
                        s.devicePath.clear();
                    }

        // Output is captured around the call alone, so only its own messages are compared.
        testing::internal::CaptureStdout();
        EXPECT_EQ(model->detectNVDimmConfig(), c.result);
        EXPECT_EQ(capturedStdout(), expand(c.output, root.at("dev/")));

        // Sums hasNvDevice over both packages, each marked slot adding one.
        unsigned marked = 0;
        for (unsigned pkg = 0; pkg < 2; ++pkg)
            for (MemMC& mc : model->memStats(pkg)->mem()->getMemMC())
                for (MemChann& ch : mc.channels)
                    for (MemSlot& s : ch.slots) marked += s.hasNvDevice;
        EXPECT_EQ(marked, c.marked.size());
        for (const Slot& want : c.marked) {
            // Reaches the expected slot directly by its indices, which the shape asserts above
            // keep in range.
            const MemSlot& s =
                model->memStats(want.package)->mem()->getMemMC()[want.mc].channels[want.ch].slots[want.slot];
            EXPECT_TRUE(s.hasNvDevice)
                << want.package << ":" << want.mc << ":" << want.ch << ":" << want.slot;
            // The marked slot must carry the path of the device node that matched it, under the
            // case's dev/ root.
            EXPECT_EQ(s.devicePath, root.at("dev/nmem" + std::to_string(want.n)));
        }
    }
}

TEST(NvDimmMatch, AllDevicesExaminedGivesZero) {
    SimSystem sys(simSystemProfile("default"));
    std::unique_ptr<SystemStats> model = sys.model();
    ASSERT_TRUE(model->initialize(false, false));
    // Handle files for nmem0 through nmem254, all with the same content; with none missing to end
    // the walk early, the expected return is 0 rather than the -1 of the cases above.
    for (unsigned n = 0; n < 255; ++n)
        sys.root.text("sys/nmem" + std::to_string(n) + "/nfit/handle", "0x9000");
    EXPECT_EQ(model->detectNVDimmConfig(), 0);
}

}  // namespace
