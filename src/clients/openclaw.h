// OpenClaw: the model entries of its provider.
#pragma once

#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "clients/client.h"
#include "formats/json.h"

namespace orvel {

// {id, name}, plus contextWindow, maxTokens, input and reasoning from the station's
// catalogue when it lists the model.
Json openclawModelEntry(const std::string& model, const Params& p);

// The text of openclaw.json read as OpenClaw reads it (JSON5): an empty text or null
// is an empty object; anything but an object is an error naming the file.
Result<Json> openclawConfig(std::string_view text);

// Whether a request header of this name carries a key (Authorization, x-api-key, api-key).
bool openclawKeyHeader(const std::string& name);

// What OpenClaw will really use.
Effective openclawUses(const std::string& home);

}  // namespace orvel
