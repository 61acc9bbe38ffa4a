// OpenClaw: the model entries of its provider.
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "clients/client.h"
#include "formats/json.h"

namespace orvel {

// {id, name}, plus contextWindow, maxTokens, input and reasoning from the station's
// catalogue when it lists the model.
Json openclawModelEntry(const std::string& model, const Params& p);

// Whether a request header of this name carries a key (Authorization, x-api-key, api-key).
bool openclawKeyHeader(const std::string& name);

// What OpenClaw will really use.
Effective openclawUses(const std::string& home);

}  // namespace orvel
