// Start-up checks of the front end.
#include <unistd.h>

#include <iostream>

#include "zorcli.h"

bool ZORCli::isRoot() {
    if (getuid() == 0) return true;
    std::cout << "You must be Root to run this program." << std::endl;
    return false;
}
