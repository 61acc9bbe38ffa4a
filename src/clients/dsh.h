// DeepSeek Harness: the pieces of its writer that tests look at one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "clients/client.h"
#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

// One profile patch's new text: the "orvel" provider of the llm-pi-ai plugin and,
// unless the user chose another provider, the default agent model.
Result<std::string> dshPatchWithProvider(std::string_view text, const Params& p);
// The value of providers › orvel.
Json dshProviderProfile(const Params& p);
// Each usable effort name mapped to itself (blanks trimmed; "off" and unknown names
// left out).
Json dshEfforts(const std::vector<std::string>& efforts);
// The credentials file's new text with the key under ORVEL_API_KEY, in the shape the
// file already has: flat (names to secrets) when missing or flat, under `refs` when it
// says version 1; any other version is refused.
Result<std::string> dshCredentialsWithKey(std::string_view text, const std::string& key);

// What DSH will really use: the address, key and default model of every profile, as
// composed from its patch layers, settings.yaml, the credential sources and the
// environment. With several profiles, one that would not use this program's entry
// is the one reported.
Effective dshUses(const std::string& home);

}  // namespace orvel
