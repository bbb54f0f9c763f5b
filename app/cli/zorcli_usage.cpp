// The help text (copied from the usage file in the current directory, wherever the program is)
// and the version banner.
#include <cstdio>
#include <string>

#include "version.h"
#include "zorcli.h"

namespace {
const char* const USAGE_FILE = "zor_usage.txt";
}

void ZORCli::usage() {
    FILE* in = std::fopen(USAGE_FILE, "r");
    if (!in) {
        std::perror(USAGE_FILE);
        return;
    }
    char piece[1024];
    size_t n;
    std::fflush(stdout);
    while ((n = std::fread(piece, 1, sizeof piece, in)) > 0) std::fwrite(piece, 1, n, stdout);
    if (std::ferror(in)) std::perror(USAGE_FILE);
    std::fflush(stdout);
    std::fclose(in);
}

void ZORCli::showVersion() {
    logZORMsg(std::string("Varno(R) Zorvane ") + zorVersionText() + "\n");
    logZORMsg("Release Date: 03/05/2021\n");
    logZORMsg("\n");
}
