#include "formats/parse_once.h"

#include "formats/toml_values.h"

namespace orvel {

namespace {

thread_local detail::ParseMemo* tMemo = nullptr;

template <class Table, class Parse>
auto remembered(Table detail::ParseMemo::*table, std::string_view text, Parse parse) {
  detail::ParseMemo* memo = tMemo;
  if (!memo) return parse();
  auto& entries = memo->*table;
  if (auto it = entries.find(text); it != entries.end()) return it->second;
  return entries.emplace(std::string(text), parse()).first->second;
}

}  // namespace

ParseOnce::ParseOnce() {
  if (tMemo) return;
  tMemo = new detail::ParseMemo();
  owner_ = true;
}

ParseOnce::~ParseOnce() {
  if (!owner_) return;
  delete tMemo;
  tMemo = nullptr;
}

detail::ParseMemo* detail::parseMemo() { return tMemo; }

Result<SharedJson> parseJSONShared(std::string_view text) {
  return remembered(&detail::ParseMemo::json, text, [&]() -> Result<SharedJson> {
    Result<Json> parsed = parseJSON(text);
    if (!parsed) return parsed.error();
    return SharedJson(std::make_shared<const Json>(std::move(parsed).value()));
  });
}

Result<SharedJson> tomlToJSONShared(std::string_view text) {
  return remembered(&detail::ParseMemo::toml, text, [&]() -> Result<SharedJson> {
    Result<Json> parsed = tomlToJSON(text);
    if (!parsed) return parsed.error();
    return SharedJson(std::make_shared<const Json>(std::move(parsed).value()));
  });
}

Result<std::vector<YamlNodePtr>> parseYAMLStreamShared(std::string_view text, bool* beyondLimits) {
  detail::YamlParse parse = remembered(&detail::ParseMemo::yaml, text, [&] {
    detail::YamlParse p;
    p.docs = parseYAMLStream(text, &p.beyondLimits);
    return p;
  });
  if (beyondLimits) *beyondLimits = parse.beyondLimits;
  return parse.docs;
}

}  // namespace orvel
