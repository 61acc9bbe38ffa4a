// The relay station's model catalogue and the build parameters every writer receives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
  std::optional<Json> VideoSpecs;  // raw, passed on unchanged

  bool IsMedia() const;
  std::string DefaultEffortOf() const;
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
// Reads one item from a JSON object (keys matched without regard to case).
Result<catalogItem> catalogItemFromJSON(const Json& object);

}  // namespace orvel
