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

// The kind of fault, in Chinese, from toml++'s English description (which may also
// quote the text at the fault: never passed on, it can be a secret).
std::string faultKind(std::string_view description) {
  const auto has = [&](std::string_view part) { return description.find(part) != std::string_view::npos; };
  if (has("end-of-file") || has("saw EOF")) return "文本意外结束";
  if (has("escape")) return "字符串中的转义无效";
  if (has("control character")) return "含有不允许的控制字符";
  if (has("surrogate") || has("U+10FFFF") || has("UTF-8")) return "含有无效的 Unicode 字符";
  if (has("dangling comma") || has("saw comma")) return "多余的逗号";
  if (has("closing ']'")) return "此处应为“,”或“]”";
  if (has("closing '}'")) return "此处应为“,”或“}”";
  if (has("expected '='")) return "此处应为“=”";
  if (has("expected value")) return "此处应为一个值（文本需用引号）";
  if (has("key")) return "此处应为键";
  if (has("nested")) return "嵌套层数过深";
  if (has("length") || has("too long")) return "内容过长";
  if (has("comment or whitespace")) return "值之后还有多余的内容";
  if (has("digit") || has("exponent") || has("zero") || has("underscore") || has("hex") || has("numeric") ||
      has("floating") || has("year") || has("month") || has("day") || has("hour") || has("minute") ||
      has("second") || has("precision"))
    return "数字或日期时间无效";
  return "不合 TOML 语法";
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
    return where + "的表头 " + header + " 有误（" + faultKind(description) + "）";
  }
  if (redefined) {
    if (auto kv = splitKV(line))
      return where + "的键 " + kv->key + " 重复定义了前面已有的表或键";
    return where + "重复定义了前面已有的表或键";
  }
  return where + "第 " + std::to_string(at.column) + " 列：" + faultKind(description);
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
  } catch (const std::exception&) {
    return Error{"读取失败（内存不足或内容过大）"};
  }
}

Result<Json> tomlToJSON(std::string_view text) {
  try {
    return toJSON(toml::parse(text));
  } catch (const toml::parse_error& error) {
    return Error{parseErrorText(text, error)};
  } catch (const std::exception&) {
    return Error{"读取失败（内存不足或内容过大）"};
  }
}

}  // namespace orvel
