// toml++, the real TOML parser the tests check our TOML against (the program itself
// uses it too, see formats/toml_parse.cpp). Both builds have it.
#pragma once

#include <toml++/toml.h>
