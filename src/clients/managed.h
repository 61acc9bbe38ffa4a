// Whether a client's configuration already carries this program's entry for the
// station. Every test looks for the marker its client's writer puts in; a missing,
// unreadable or malformed file, or an unexpected shape, simply answers no.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.h"

namespace orvel {

// The value under the object keys of `path` ("a/b/c"; "/" at either end and empty
// segments ignored, no escaping), or nullptr when a key is missing, a value on the way
// is not an object, or the value found is null.
const Json* jsonPointer(const Json& value, std::string_view path);

// Whether `file` (JSON with comments, top level an object) has a value at one of `paths`.
bool managedByBaseOrProvider(const std::string& file, std::initializer_list<std::string_view> paths);

// The model objects of a WorkBuddy or CodeBuddy models.json document: the `models`
// array of an object, or the elements of a top-level array; only objects, in order.
// They are the document's own: it must outlive the list.
using JsonRefs = std::vector<std::reference_wrapper<const Json>>;
JsonRefs workbuddyModels(const Json& document);

// The base address of Anthropic's own API; any other value makes Claude Code managed.
inline constexpr char kAnthropicBaseURL[] = "https://api.anthropic.com";

// The managed tests of the client table, each a function of the home directory.
bool claudeCodeManaged(const std::string& home);
bool claudeDesktopManaged(const std::string& home);
bool codexManaged(const std::string& home);
bool opencodeManaged(const std::string& home);
bool openclawManaged(const std::string& home);
bool hermesManaged(const std::string& home);
bool zcodeManaged(const std::string& home);
bool workbuddyManaged(const std::string& home);
bool kimiManaged(const std::string& home);
bool grokManaged(const std::string& home);
bool antigravityManaged(const std::string& home);
bool piManaged(const std::string& home);
bool qwenManaged(const std::string& home);
bool codebuddyManaged(const std::string& home);
bool chatboxManaged(const std::string& home);

}  // namespace orvel
