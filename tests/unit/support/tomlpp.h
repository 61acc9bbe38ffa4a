// toml++, the real TOML parser the tests check our TOML against (the program itself
// uses it too, see formats/toml_parse.cpp). Both builds have it.
#pragma once

#include "formats/tomlpp.h"

// Both builds have the parser; a test still guarded on this runs everywhere.
#define ORVEL_HAVE_TOMLPP 1
