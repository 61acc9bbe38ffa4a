// Chatbox: the model entries of its custom provider.
#pragma once

#include <string>

#include "clients/client.h"
#include "catalog/catalog.h"
#include "formats/json.h"

namespace orvel {

// The provider identifier this program owns in Chatbox's settings.
inline constexpr char kChatboxProviderID[] = "custom-provider-orvel";

// {modelId}, plus nickname, contextWindow, maxOutput and capabilities from the
// station's catalogue when it lists the model.
Json chatboxModelEntry(const std::string& model, const Params& p);

// The address, key and default chat model Chatbox will use (see the rules beside it).
Effective chatboxUses(const std::string& home);

}  // namespace orvel
