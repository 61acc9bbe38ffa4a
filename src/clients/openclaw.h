// OpenClaw: the model entries of its provider.
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "formats/json.h"

namespace orvel {

// {id, name}, plus contextWindow, maxTokens, input and reasoning from the station's
// catalogue when it lists the model.
Json openclawModelEntry(const std::string& model, const Params& p);

}  // namespace orvel
