// The start shared by the YAML writers: a client's file as a document whose root the
// writer edits in place.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "formats/yaml.h"
#include "platform/result.h"

namespace orvel {

// The document of `text`. Blank text, and a document without content (only comments),
// get an empty root of `kind`, the comments kept. Text the reader rejects gives
// `invalid` wrapped around the reader's message, and text beyond the reader's limits
// (it may be valid) `beyond`; a root of another kind gives `wrongRoot`.
Result<YamlNodePtr> yamlDocumentFor(std::string_view text, YamlKind kind, std::string_view invalid,
                                    std::string_view wrongRoot, std::string_view beyond);

// For the readers of what a client will use: the root of the text's document, or null
// for blank text, text the reader does not take, or a document without content.
YamlNodePtr yamlReadRoot(std::string_view text);
// The same root before an alias is followed (a root that is itself an alias).
YamlNodePtr yamlFirstRoot(std::string_view text);

// Replaces the elements of `seq` that `owned` accepts by `fresh`, appended at the end;
// the comments above and below the replaced elements go with the new ones.
void yamlReplaceOwned(YamlNode& seq, const std::function<bool(const YamlNodePtr&)>& owned,
                      std::vector<YamlNodePtr> fresh);

}  // namespace orvel
