// Holds a processor wake-up latency request of the operating system for the life of the
// process: the request stays in force only while the device stays open.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>

#include "zorcli.h"

int ZORCli::controlCState(int latency) {
    std::cout << "setting latency to " << latency << std::endl;
    int fd = ::open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cout << "error opening /dev/cpu_dma_latency" << std::endl;
        return 1;
    }
    int32_t value = latency;
    if (::write(fd, &value, sizeof value) < static_cast<ssize_t>(sizeof value)) {
        std::cout << "error writing to /dev/cpu_dma_latency" << std::endl;
        ::close(fd);
        return 1;
    }
    for (;;) ::pause();
}
