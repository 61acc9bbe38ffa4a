// The one place the program parses TOML for real: every TOML text is checked with
// toml++ before it is written. The parser reports errors by exception (the tests use
// it the same way, and one program must use one mode of it); none leaves this file.
#include <toml++/toml.h>

#include <optional>
#include <sstream>
#include <string>

#include "formats/toml.h"

namespace orvel {

Status tomlParses(std::string_view text) {
  try {
    (void)toml::parse(text);
    return okStatus();
  } catch (const toml::parse_error& error) {
    const toml::source_position at = error.source().begin;
    return Error{"第 " + std::to_string(at.line) + " 行第 " + std::to_string(at.column) + " 列有误（" +
                 std::string(error.description()) + "）"};
  } catch (const std::exception& error) {
    return Error{std::string("读取失败（") + error.what() + "）"};
  }
}

namespace {

Json toJSON(const toml::node& node) {
  if (const auto* t = node.as_table()) {
    Json out = Json::object();
    for (const auto& [key, value] : *t) out[std::string(key.str())] = toJSON(value);
    return out;
  }
  if (const auto* a = node.as_array()) {
    Json out = Json::array();
    for (const auto& value : *a) out.push_back(toJSON(value));
    return out;
  }
  if (const auto* v = node.as_string()) return v->get();
  if (const auto* v = node.as_integer()) return v->get();
  if (const auto* v = node.as_floating_point()) return v->get();
  if (const auto* v = node.as_boolean()) return v->get();
  std::ostringstream text;
  if (const auto* v = node.as_date()) text << v->get();
  else if (const auto* v = node.as_time()) text << v->get();
  else if (const auto* v = node.as_date_time()) text << v->get();
  return text.str();
}

}  // namespace

std::optional<Json> tomlToJSON(std::string_view text) {
  try {
    const toml::table table = toml::parse(text);
    return toJSON(table);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvel
