// The real build drives the FPGA driver's nodes and runs its module commands.
#include "linux/LinuxFpgaPlatform.h"

namespace FpgaZOR {

std::shared_ptr<IFpgaPlatform> IFpgaPlatform::createInstance() {
    return std::make_shared<LinuxFpgaPlatform>();
}

}  // namespace FpgaZOR
