#include "catalog/catalog.h"

#include <unordered_map>
#include <unordered_set>

namespace orvel {

namespace {

// Length of the UTF-8 white-space character at the start of `s`, 0 when none.
// Covers ASCII white space and the Unicode White_Space characters (U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000); station texts
// copied from Chinese pages often carry the ideographic space.
std::size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) return 1;
  if (s.size() >= 2 && c0 == 0xC2) {
    const auto c1 = static_cast<unsigned char>(s[1]);
    if (c1 == 0x85 || c1 == 0xA0) return 2;
  }
  if (s.size() >= 3) {
    const auto c1 = static_cast<unsigned char>(s[1]);
    const auto c2 = static_cast<unsigned char>(s[2]);
    if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c0 == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 ||
                                     c2 == 0xAF))
      return 3;                                               // U+2000-200A, 2028, 2029, 202F
    if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Length of the white-space character that ends `s`, 0 when none.
std::size_t trailingSpace(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const std::string_view tail = s.substr(s.size() - n);
    if (leadingSpace(tail) == n) return n;
  }
  return 0;
}

std::string asciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Index of the first catalogue entry per identifier, for lookups over long lists.
std::unordered_map<std::string_view, const catalogItem*> firstEntries(
    const std::vector<catalogItem>& catalog) {
  std::unordered_map<std::string_view, const catalogItem*> index;
  index.reserve(catalog.size());
  for (const catalogItem& item : catalog) index.emplace(item.ID, &item);
  return index;
}

}  // namespace

std::string trimSpace(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return std::string(text);
}

bool catalogItem::IsMedia() const {
  const std::string kind = asciiLower(trimSpace(Type));
  return kind == "image" || kind == "video";
}

std::string catalogItem::DefaultEffortOf() const {
  std::string effort = trimSpace(DefaultEffort);
  if (!effort.empty()) return effort;
  if (!ReasoningEfforts.empty()) return ReasoningEfforts.back();
  return "";
}

std::int64_t catalogItem::OutCap() const {
  if (MaxOutAvailable && *MaxOutAvailable > 0) return *MaxOutAvailable;
  if (MaxOutputTokens) return *MaxOutputTokens;
  return 0;
}

std::optional<catalogItem> Params::itemOf(const std::string& id) const {
  for (const catalogItem& item : Catalog)
    if (item.ID == id) return item;
  return std::nullopt;
}

std::string Params::openaiBase() const { return Base + "/v1"; }

std::string Params::rateHint(const std::string& id) const {
  if (const std::optional<catalogItem> item = itemOf(id)) {
    const std::string credits = trimSpace(item->Credits);
    const std::string landing = trimSpace(item->LandingRate);
    if (item->IsMedia()) {
      // Media is billed per second; the short credits text reads better there.
      if (!credits.empty()) return credits;
      if (!landing.empty()) return "≈" + landing + " 积分/秒";
    } else {
      if (!landing.empty()) return landing + " 积分/千token";
      if (!credits.empty()) return credits;
    }
  }
  const auto rate = Rates.find(id);
  return rate == Rates.end() ? std::string() : trimSpace(rate->second);
}

std::int64_t intOf(const std::optional<std::int64_t>& p) { return p.value_or(0); }

std::int64_t firstInt(std::initializer_list<std::optional<std::int64_t>> ps) {
  for (const auto& p : ps)
    if (p && *p > 0) return *p;
  return 0;
}

std::vector<std::string> orderedModels(const Params& p) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  if (!p.Model.empty()) {
    out.push_back(p.Model);
    seen.insert(p.Model);
  }
  for (const std::string& id : p.Models)
    if (seen.insert(id).second) out.push_back(id);
  if (out.empty()) out.push_back(p.Model);
  return out;
}

std::pair<std::vector<std::string>, std::string> agentModels(const Params& p) {
  std::vector<std::string> all = orderedModels(p);
  const auto index = firstEntries(p.Catalog);
  const auto isMedia = [&index](const std::string& id) {
    const auto it = index.find(id);
    return it != index.end() && it->second->IsMedia();
  };
  std::vector<std::string> chat;
  for (const std::string& id : all)
    if (!isMedia(id)) chat.push_back(id);
  if (chat.empty()) return {std::move(all), p.Model};
  std::string fallback = isMedia(p.Model) ? chat.front() : p.Model;
  return {std::move(chat), std::move(fallback)};
}

Json catalogItemToJSON(const catalogItem& item) {
  Json out = Json::object();
  out["id"] = item.ID;
  const auto text = [&out](const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
  };
  const auto flag = [&out](const char* key, const std::optional<bool>& value) {
    if (value) out[key] = *value;
  };
  const auto number = [&out](const char* key, const std::optional<std::int64_t>& value) {
    if (value) out[key] = *value;
  };
  text("credits", item.Credits);
  text("landing_rate", item.LandingRate);
  text("type", item.Type);
  flag("supports_tool_call", item.SupportsToolCall);
  flag("supports_reasoning", item.SupportsReasoning);
  flag("only_reasoning", item.OnlyReasoning);
  if (!item.ReasoningEfforts.empty()) out["reasoning_supported_efforts"] = item.ReasoningEfforts;
  text("reasoning_default_effort", item.DefaultEffort);
  flag("supports_images", item.SupportsImages);
  flag("supports_video", item.SupportsVideo);
  number("context_length", item.ContextLength);
  number("max_allowed_size", item.MaxAllowedSize);
  number("max_output_tokens", item.MaxOutputTokens);
  number("max_out_available", item.MaxOutAvailable);
  if (item.VideoSpecs && !item.VideoSpecs->is_null()) out["video_specs"] = *item.VideoSpecs;
  return out;
}

Result<catalogItem> catalogItemFromJSON(const Json& object) {
  catalogItem item;
  if (object.is_null()) return item;
  if (!object.is_object()) return Error{"模型条目应为对象"};
  for (Status s : {readStringField(object, "id", item.ID),
                   readStringField(object, "credits", item.Credits),
                   readStringField(object, "landing_rate", item.LandingRate),
                   readStringField(object, "type", item.Type),
                   readBoolField(object, "supports_tool_call", item.SupportsToolCall),
                   readBoolField(object, "supports_reasoning", item.SupportsReasoning),
                   readBoolField(object, "only_reasoning", item.OnlyReasoning),
                   readStringListField(object, "reasoning_supported_efforts", item.ReasoningEfforts),
                   readStringField(object, "reasoning_default_effort", item.DefaultEffort),
                   readBoolField(object, "supports_images", item.SupportsImages),
                   readBoolField(object, "supports_video", item.SupportsVideo),
                   readIntField(object, "context_length", item.ContextLength),
                   readIntField(object, "max_allowed_size", item.MaxAllowedSize),
                   readIntField(object, "max_output_tokens", item.MaxOutputTokens),
                   readIntField(object, "max_out_available", item.MaxOutAvailable)})
    if (!s) return s.error();
  if (const Json* specs = fieldOf(object, "video_specs"); specs && !specs->is_null())
    item.VideoSpecs = *specs;
  return item;
}

}  // namespace orvel
