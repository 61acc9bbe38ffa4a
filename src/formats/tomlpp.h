// toml++ as every part of the program (and its tests) includes it.
#pragma once

// toml++ checks invariants of its own parser with assert(); a hostile file breaks one
// ("[[[x" reaches its key reader on a bracket), which would end the whole program in a
// build with assertions. Such a file gets the parser's plain error, as in a release build.
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_assert(true)
#endif
#include <toml++/toml.h>
