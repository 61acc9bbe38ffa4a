// toml++, the real TOML parser the tests check our TOML against. It is a native test
// dependency only: the Windows cross build has no copy of it, so there
// ORVEL_HAVE_TOMLPP is 0 and the parser checks are skipped.
#pragma once

#if __has_include(<toml++/toml.h>)
#include <toml++/toml.h>
#define ORVEL_HAVE_TOMLPP 1
#elif defined(_WIN32)
#define ORVEL_HAVE_TOMLPP 0
#else
#error "the native unit tests need toml++ (Debian package libtomlplusplus-dev)"
#endif
