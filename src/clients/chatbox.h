// Chatbox: the model entries of its custom provider.
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "formats/json.h"

namespace orvel {

// The provider identifier this program owns in Chatbox's settings.
inline constexpr char kChatboxProviderID[] = "custom-provider-orvel";

// {modelId}, plus nickname, contextWindow, maxOutput and capabilities from the
// station's catalogue when it lists the model.
Json chatboxModelEntry(const std::string& model, const Params& p);

}  // namespace orvel
