// The kernel family each simulated generation runs.
#include <gtest/gtest.h>

#include "cpuutil.h"
#include "kernel_choice.h"
#include "sim_system_fixture.h"

namespace {

// Each profile is simulated and initialized, then kernelGenOf must return whether its generation
// is known. cvt_d, cvt_fpga, umb and fmt all fold into CVT.
TEST(KernelGen, EveryGenerationMapsToItsFamily) {
    struct Case {
        const char* profile;
        bool known;
        KernelGen gen;
    } cases[] = {
        // clang-format off
        {"ndl", true, KernelGen::NDL},     {"ndl_d", true, KernelGen::NDL_D}, {"qrv", true, KernelGen::QRV},
        {"cvt", true, KernelGen::CVT},     {"cvt_d", true, KernelGen::CVT},   {"cvt_fpga", true, KernelGen::CVT},
        {"umb", true, KernelGen::CVT},     {"fmt", true, KernelGen::CVT},     {"unsupported", false, KernelGen::CVT},
        // clang-format on
    };
    for (const Case& c : cases) {
        SimSystem sys(simSystemProfile(c.profile));
        auto model = sys.model();
        ASSERT_TRUE(model->initialize(false, false)) << c.profile;
        // gen is checked only when known is true, so the unsupported profile is judged by the
        // return value alone.
        KernelGen gen = KernelGen::CVT;
        EXPECT_EQ(kernelGenOf(*model->cpuStats(0), &gen), c.known) << c.profile;
        if (c.known) {
            EXPECT_EQ(gen, c.gen) << c.profile;
        }
    }
}

}  // namespace
