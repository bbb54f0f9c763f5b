#include "SysCommand.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "FpgaResults.h"

namespace FpgaZOR {

SysCommand::SysCommand(std::string command) : command(std::move(command)) {}

int SysCommand::ExecuteSync() {
    if (command.empty())
        return 0;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return FPGA_ERR_PIPE;
    try {
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe))
            result.emplace_back(buffer);
    } catch (const std::exception&) {
        pclose(pipe);
        return FPGA_ERR_COLLECT;
    }
    return pclose(pipe);
}

}  // namespace FpgaZOR
