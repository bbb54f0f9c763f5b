// The hardware inventory and the test settings report on fixed simulated servers,
// compared byte for byte with the reference files in golden/.
//
// To regenerate the references on purpose (after a deliberate change of a report or of
// a golden server), run
//     ZOR_UPDATE_GOLDEN=1 build/tests/test_app --gtest_filter='InventoryGolden.*'
// and read the diff of tests/app/report/golden/ before committing it.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "golden_file.h"
#include "osinfo.h"
#include "report_format.h"
#include "report_server.h"

namespace {

// The facts of the machine the test runs on (from uname) stand as fixed words.
std::string maskHost(std::string text, const OSInfo& os) {
    const std::pair<std::string, std::string> lines[] = {
        // clang-format off
        {report::valueLine("Host Name:", os.hostname()), report::valueLine("Host Name:", "<host>")},
        {report::valueLine("Kernel Version:", os.sysname() + " " + os.kernel() + " " + os.kernelDate()),
         report::valueLine("Kernel Version:", "<sysname> <release> <version>")},
        // clang-format on
    };
    for (const auto& line : lines) {
        size_t at = text.find(line.first);
        if (at != std::string::npos) text.replace(at, line.first.size(), line.second);
    }
    return text;
}

void compareWithInventoryGolden(const std::string& name, const std::string& actual) {
    compareWithGoldenFile(reportGoldenDir() + name, actual);
}

struct GoldenServer {
    const char* profile;
    const char* reference;
    bool debug;
};

const GoldenServer kServers[] = {
    {"fpga_pmem.profile", "fpga_pmem.inventory.txt", false},
    {"ndl_two_package.profile", "ndl_two_package.inventory.txt", false},
    {"ndl_d.profile", "ndl_d.inventory.txt", false},
    {"no_dimm.profile", "no_dimm.inventory.txt", true},
};

TEST(InventoryGolden, FixedServersPrintTheirReferences) {
    for (const GoldenServer& g : kServers) {
        SCOPED_TRACE(g.profile);
        ReportServer server(reportProfile(g.profile));
        ASSERT_TRUE(server.ready);
        server.cli.debugMode = g.debug;
        std::string out = server.inventory();
        compareWithInventoryGolden(g.reference, maskHost(out, *server.lib.osInfo));
    }
}

}  // namespace
