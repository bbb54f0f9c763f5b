#pragma once
// The build's version text ("2.5.5", or "v2.4" for the second build). Each program's
// version.cpp gives it; code linked without one (the unit tests) sees "2.5.5".
const char* zorVersionText();
