// Compiled into each program with the version text of its build.
#include "version.h"

const char* zorVersionText() { return ZOR_VERSION_TEXT; }
