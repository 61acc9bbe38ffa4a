// Kimi Code: what it will use, and the model tables' helpers that Grok Build shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "clients/client.h"

namespace orvel {

// The catalogue's context length for `model` when it is above 0, else 200000.
std::int64_t kimiContext(const Params& p, const std::string& model);

// The table name of one of our models below `prefix` ("models" for Kimi Code, "model"
// for Grok Build): prefix, a dot, and "orvel/<model>" as a TOML quoted key, so any
// identifier (quotes, backslashes, "#", "]") names exactly that model.
std::string orvelModelTable(const std::string& prefix, const std::string& model);

// Whether a header name is one of our model tables below `prefix`.
bool isOrvelModelTable(const std::string& prefix, std::string_view name);

// The address, key and default model Kimi Code will use (see the rules beside it).
Effective kimiUses(const std::string& home);

}  // namespace orvel
