// The one place the program parses TOML for real: every TOML text is checked with
// toml++ before it is written, and the readers of what a client will use read its
// values here. The parser reports errors by exception (the tests use it the same way,
// and one program must use one mode of it); none leaves this file.
#include "formats/tomlpp.h"

#include <optional>
#include <sstream>
#include <string>

#include "formats/toml.h"
#include "formats/toml_values.h"

namespace orvel {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Line `number` (from 1) of `text`, without its line end.
std::string_view lineAt(std::string_view text, std::size_t number) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::size_t n = 1; !text.empty(); ++n) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (n == number) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

// A header line as the file spells it: from "[" to the "]" that only a comment or
// nothing follows.
std::string headerAsSpelled(std::string_view line) {
  line = trimmed(line);
  for (std::size_t at = line.find(']'); at != std::string_view::npos; at = line.find(']', at + 1)) {
    const std::string_view rest = trimmed(line.substr(at + 1));
    if (rest.empty() || rest.front() == '#') return std::string(line.substr(0, at + 1));
  }
  return std::string(line);
}

// toml++ names the table or key of some errors by its parts joined with dots and
// without their quotes, so `models."orvel/x"` reads as a different table; those
// errors name it from the line as the user wrote it instead.
std::string parseErrorText(std::string_view text, const toml::parse_error& error) {
  const toml::source_position at = error.source().begin;
  const std::string where = "第 " + std::to_string(at.line) + " 行";
  const std::string_view description = error.description();
  const std::string_view line = trimmed(lineAt(text, at.line));
  const bool redefined = description.find("cannot redefine") != std::string_view::npos;
  if (headerOf(line)) {
    const std::string header = headerAsSpelled(line);
    if (redefined) return where + "的表 " + header + " 重复定义了前面已有的表或键";
    return where + "的表头 " + header + " 有误（" + std::string(description) + "）";
  }
  if (redefined) {
    if (auto kv = splitKV(line))
      return where + "的键 " + kv->key + " 重复定义了前面已有的表或键";
  }
  return where + "第 " + std::to_string(at.column) + " 列有误（" + std::string(description) + "）";
}

Json toJSON(const toml::node& node) {
  if (const toml::table* t = node.as_table()) {
    Json object = Json::object();
    for (auto&& [key, value] : *t) object[std::string(key.str())] = toJSON(value);
    return object;
  }
  if (const toml::array* a = node.as_array()) {
    Json array = Json::array();
    for (const toml::node& value : *a) array.push_back(toJSON(value));
    return array;
  }
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return i->get();
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* b = node.as_boolean()) return b->get();
  std::ostringstream out;  // dates and times, as TOML writes them
  node.visit([&out](const auto& value) { out << value; });
  return out.str();
}

}  // namespace

Status tomlParses(std::string_view text) {
  try {
    (void)toml::parse(text);
    return okStatus();
  } catch (const toml::parse_error& error) {
    return Error{parseErrorText(text, error)};
  } catch (const std::exception& error) {
    return Error{std::string("读取失败（") + error.what() + "）"};
  }
}

Result<Json> tomlToJSON(std::string_view text) {
  try {
    return toJSON(toml::parse(text));
  } catch (const toml::parse_error& error) {
    return Error{parseErrorText(text, error)};
  } catch (const std::exception& error) {
    return Error{std::string("读取失败（") + error.what() + "）"};
  }
}

}  // namespace orvel
