// OpenCode: the model entries of its provider.
#pragma once

#include <string>

#include "catalog/catalog.h"
#include "clients/client.h"
#include "formats/json.h"

namespace orvel {

// OpenCode's published configuration schema, named by a new file's `$schema`.
inline constexpr char kOpenCodeSchema[] = "https://opencode.ai/config.json";

// {name}, plus limit, modalities, reasoning, attachment and tool_call from the
// station's catalogue when it lists the model.
Json opencodeModelEntry(const std::string& model, const Params& p);
// {input: ["text", "image"?, "video"?], output: ["text"]}.
Json opencodeModalities(const catalogItem& item);

// What OpenCode will really use.
Effective opencodeUses(const std::string& home);

}  // namespace orvel
