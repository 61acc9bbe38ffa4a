// The relay station's model catalogue and the build parameters every writer receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

struct catalogItem {
  std::string ID;
  std::string Credits;
  std::string LandingRate;
  std::string Type;
  std::optional<bool> SupportsToolCall;
  std::optional<bool> SupportsReasoning;
  std::optional<bool> OnlyReasoning;
  std::vector<std::string> ReasoningEfforts;
  std::string DefaultEffort;
  std::optional<bool> SupportsImages;
  std::optional<bool> SupportsVideo;
  std::optional<std::int64_t> ContextLength;
  std::optional<std::int64_t> MaxAllowedSize;
  std::optional<std::int64_t> MaxOutputTokens;
  std::optional<std::int64_t> MaxOutAvailable;
  std::optional<Json> VideoSpecs;  // raw, passed on unchanged; null counts as absent

  // "image" or "video", ignoring case and surrounding white space.
  bool IsMedia() const;
  // The station's default effort, else the last supported one, else "".
  std::string DefaultEffortOf() const;
  // MaxOutAvailable when above 0, else MaxOutputTokens when present, else 0.
  std::int64_t OutCap() const;
};

struct Params {
  std::string Base;
  std::string Key;
  std::string Model;
  std::vector<std::string> Models;
  std::vector<catalogItem> Catalog;
  std::map<std::string, std::string> Rates;

  // The first catalogue entry with exactly this identifier, or nullopt.
  std::optional<catalogItem> itemOf(const std::string& id) const;
  std::string openaiBase() const;
  std::string rateHint(const std::string& id) const;
};

std::int64_t intOf(const std::optional<std::int64_t>& p);
std::int64_t firstInt(std::initializer_list<std::optional<std::int64_t>> ps);
std::vector<std::string> orderedModels(const Params& p);
// The chat models and the default model.
std::pair<std::vector<std::string>, std::string> agentModels(const Params& p);

// JSON form of an item (every key but id omitted when empty).
Json catalogItemToJSON(const catalogItem& item);
// Reads one item from a JSON object (keys matched without regard to case, null as
// absent). A value of the wrong type fails; nothing is trimmed.
Result<catalogItem> catalogItemFromJSON(const Json& object);

// ---- the station's model list ----

inline constexpr int kFetchTimeoutMs = 20000;            // the whole exchange
inline constexpr std::size_t kMaxModelsBody = 4194304;   // bytes of reply read

// Parses a station reply body ({"data":[...]}) into the catalogue, skipping entries
// without an id. Errors: "模型清单解析失败：…", "中转站模型清单为空".
Result<std::vector<catalogItem>> parseModelList(std::string_view body);

// GET base + "/v1/models" with the key as bearer token. `base` has no trailing "/".
// The key never appears in an error text. `timeoutMs` is for tests.
Result<std::vector<catalogItem>> fetchModels(const std::string& base, const std::string& key,
                                             int timeoutMs = kFetchTimeoutMs);

// The text before the first line feed, at most its first 200 bytes (cut between
// characters): a station's reply is shown, never allowed to flood the screen.
inline constexpr std::size_t kFirstLineBytes = 200;
std::string firstLine(std::string_view text);

// The password of an address's user part ("http://user:password@host"), "" when none:
// a secret like the key, never shown back.
std::string addressPassword(const std::string& url);

// White space (ASCII and Unicode) removed at both ends.
std::string trimSpace(std::string_view text);

}  // namespace orvel
