// Managed tests of the clients that keep their configuration in YAML: each looks for
// the entry this program's writer puts into the file's text.
#pragma once

#include <string_view>

namespace orvel {

// DeepSeek Harness profile patch: the last "llm-pi-ai" plugin entry's (the one DSH
// applies) config › providers mapping has the key "orvel".
bool dshPatchManaged(std::string_view text);
// MiniMax Code config.yaml: the custom_provider mapping has the key "orvel".
bool minimaxCodeManaged(std::string_view text);
// Trae CLI trae_cli.yaml: an entry of models has a name beginning with "Orvel · ".
bool traeManaged(std::string_view text);

}  // namespace orvel
