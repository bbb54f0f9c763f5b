/*
 * Creates the Linux register-access backend with an empty root prefix; the object is allocated
 * with new.
 */
#include "linux/imsr_linux.h"

IMSR* IMSR::createInstance() { return new LinuxMSR(""); }
