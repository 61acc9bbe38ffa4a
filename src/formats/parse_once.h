// One parse per text while a write is being checked: the format check, the managed test
// and the reader of what the client will use all read the same new texts, often
// several times each, and a thousand-model file costs tens of milliseconds to parse.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <vector>

#include "formats/json.h"
#include "formats/yaml.h"
#include "platform/result.h"

namespace orvel {

using SharedJson = std::shared_ptr<const Json>;

// While one is alive on this thread, the read-only parses below give the result of the
// first parse of the same text (compared byte for byte) instead of parsing it again.
// Results are shared, never changed: writers, which edit what they parse, use their own
// parses. Nested scopes share the outermost one.
class ParseOnce {
 public:
  ParseOnce();
  ~ParseOnce();
  ParseOnce(const ParseOnce&) = delete;
  ParseOnce& operator=(const ParseOnce&) = delete;

 private:
  bool owner_ = false;
};

// parseJSON, shared.
Result<SharedJson> parseJSONShared(std::string_view text);
// tomlToJSON, shared; its success is also tomlParses' answer.
Result<SharedJson> tomlToJSONShared(std::string_view text);
// parseYAMLStream for readers that do not change the documents. `beyondLimits` as there.
Result<std::vector<YamlNodePtr>> parseYAMLStreamShared(std::string_view text, bool* beyondLimits = nullptr);

namespace detail {

struct YamlParse {
  Result<std::vector<YamlNodePtr>> docs = std::vector<YamlNodePtr>{};
  bool beyondLimits = false;
};

// Texts are looked up as they are, without a copy; only a new one is kept.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

struct ParseMemo {
  TextMap<Result<SharedJson>> json;
  TextMap<Result<SharedJson>> toml;
  TextMap<SharedJson> jsonc;  // readJSON: null when no object
  TextMap<YamlParse> yaml;
};

// The memo of the live scope on this thread; null outside any.
ParseMemo* parseMemo();

}  // namespace detail

}  // namespace orvel
