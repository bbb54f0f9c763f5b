// Writes a load bitstream that the simulated FPGA cards accept: the header names the
// interface identifiers of the simulated cards, followed by a small body. The file is
// private to its owner, as the program requires of a bitstream.
//
//   zor-sim-gbs           writes ./fpga.gbs
//   zor-sim-gbs PATH      writes PATH
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FpgaRequests.h"
#include "sim/SimFpgaCard.h"

namespace {

void putLittleEndian(std::string* out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        fprintf(stderr, "usage: zor-sim-gbs [PATH]\n");
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : "./fpga.gbs";
    const FpgaZOR::SimFpgaCard card = FpgaZOR::defaultSimFpgaCard(0);
    std::string image;
    putLittleEndian(&image, FpgaZOR::GBS_MAGIC, 4);
    putLittleEndian(&image, card.interfaceId[0], 8);
    putLittleEndian(&image, card.interfaceId[1], 8);
    image += "zor simulated load bitstream\n";

    // Replaces a file of that name, never writes through a link planted there.
    unlink(path);
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        fprintf(stderr, "zor-sim-gbs: %s: %s\n", path, strerror(errno));
        return 1;
    }
    bool ok = fchmod(fd, 0644) == 0 && write(fd, image.data(), image.size()) == ssize_t(image.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "zor-sim-gbs: %s: %s\n", path, strerror(errno));
        return 1;
    }
    return 0;
}
