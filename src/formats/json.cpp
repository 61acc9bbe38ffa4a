// The JSON output convention and the decoding helpers shared by every reader.
#include "formats/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace orvel {

namespace {

void appendHex4(std::string& out, unsigned v) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  out += hex[(v >> 12) & 15];
  out += hex[(v >> 8) & 15];
  out += hex[(v >> 4) & 15];
  out += hex[v & 15];
}

// Length of a valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// ASCII bytes written as themselves inside a string literal.
constexpr auto kPlainASCII = [] {
  std::array<bool, 128> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

bool isLineOrParagraphSeparator(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // The longest run written as it is, copied at once.
    const size_t start = i;
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (!kPlainASCII[c]) break;
        ++i;
        continue;
      }
      const size_t n = utf8Length(s, i);
      if (n == 0 || (n == 3 && isLineOrParagraphSeparator(s, i))) break;
      i += n;
    }
    out.append(s.data() + start, i - start);
    if (i == s.size()) break;

    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: appendHex4(out, c); break;  // <, >, & and the other control characters
      }
      ++i;
    } else if (utf8Length(s, i) == 0) {
      out += "\\ufffd";  // an invalid byte never reaches a file as itself
      ++i;
    } else {
      // U+2028 and U+2029 break JavaScript string literals.
      appendHex4(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 3;
    }
  }
  out += '"';
}

void appendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  const double a = std::fabs(v);
  const bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (exponent) {
    // 1e-07 → 1e-7: no leading zeros in the exponent.
    size_t e = text.find('e');
    if (e != std::string::npos && e + 2 < text.size() && text[e + 2] == '0') {
      size_t k = e + 2;
      while (k + 1 < text.size() && text[k] == '0') ++k;
      text.erase(e + 2, k - (e + 2));
    }
  }
  out += text;
}

template <class Integer>
void appendInteger(std::string& out, Integer v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void renderScalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      appendInteger(out, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      appendInteger(out, v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      appendDouble(out, v.get<double>());
      break;
    case Json::value_t::string:
      appendQuoted(out, v.get_ref<const std::string&>());
      break;
    default:  // null, discarded, binary
      out += "null";
      break;
  }
}

// Walks the tree with a stack of its own: however deep a tree is, rendering it never
// runs out of thread stack.
void render(std::string& out, const Json& root, int indent) {
  // A line feed and the indentation of the usual depths, appended at once.
  static const std::string kLineFeedAndSpaces = '\n' + std::string(256, ' ');
  auto newline = [&](std::size_t depth) {
    if (indent < 0) return;
    const std::size_t spaces = depth * static_cast<std::size_t>(indent);
    if (spaces < kLineFeedAndSpaces.size()) {
      out.append(kLineFeedAndSpaces, 0, spaces + 1);
      return;
    }
    out += '\n';
    out.append(spaces, ' ');
  };
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> stack;
  auto emit = [&](const Json& v) {
    if (v.is_array() || v.is_object()) {
      if (v.empty()) {
        out += v.is_array() ? "[]" : "{}";
        return;
      }
      out += v.is_array() ? '[' : '{';
      stack.push_back({&v, v.cbegin()});
      return;
    }
    renderScalar(out, v);
  };
  emit(root);
  while (!stack.empty()) {
    Open& top = stack.back();
    const std::size_t depth = stack.size();
    if (top.next == top.container->cend()) {
      const bool array = top.container->is_array();
      stack.pop_back();
      newline(depth - 1);
      out += array ? ']' : '}';
      continue;
    }
    if (top.next != top.container->cbegin()) out += ',';
    newline(depth);
    const auto it = top.next++;
    if (top.container->is_object()) {
      appendQuoted(out, it.key());
      out.append(": ", indent < 0 ? 1 : 2);
    }
    emit(*it);  // may grow the stack: `top` is not used after this
  }
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Error typeError(std::string_view key, const char* want) {
  return Error{"字段 " + std::string(key) + " 应为" + want};
}

}  // namespace

std::string renderJSON(const Json& value) {
  std::string out;
  render(out, value, 2);
  out += '\n';
  return out;
}

std::string renderJSONRecord(const Json& value) {
  std::string out;
  render(out, value, 2);
  return out;
}

std::string renderJSONCompact(const Json& value) {
  std::string out;
  render(out, value, -1);
  out += '\n';
  return out;
}

std::string quoteJSON(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

namespace {

// "第 L 行第 C 列：" (or just "第 L 行：" without a column), the place every parse
// error of the program starts with.
std::string placeText(std::size_t line, std::size_t column) {
  if (line == 0) return "";
  return "第 " + std::to_string(line) + " 行" + (column ? "第 " + std::to_string(column) + " 列" : "") + "：";
}


// The DOM builder with the parser's message kept (the plain one drops it) and a bound
// on nesting: every tree the program holds comes from here, and copying or freeing a
// tree walks it recursively.
struct LimitedSax : nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  using Base::Base;
  std::string message;
  std::size_t depth = 0;

  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool end_object() {
    --depth;
    return Base::end_object();
  }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_array() {
    --depth;
    return Base::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    message = inChinese(ex.what());
    return false;
  }

 private:
  bool deeper() {
    if (++depth <= kMaxJSONDepth) return true;
    message = "嵌套超过 " + std::to_string(kMaxJSONDepth) + " 层";
    return false;
  }

  // The parser's message is English and quotes the text near the fault ("last read:
  // '...'"), which can be a secret of the file. The user gets the place and the kind
  // of fault in Chinese, never the text.
  static std::string inChinese(std::string_view text) {
    text = text.substr(0, text.find("; last read: "));
    return placeText(numberAfter(text, "line "), numberAfter(text, "column ")) + faultKind(text);
  }

  static std::size_t numberAfter(std::string_view text, std::string_view label) {
    const std::size_t at = text.find(label);
    if (at == std::string_view::npos) return 0;
    std::size_t n = 0;
    for (std::size_t i = at + label.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      n = n * 10 + static_cast<std::size_t>(text[i] - '0');
    return n;
  }

  static std::string faultKind(std::string_view text) {
    const auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
    if (has("unexpected end of input")) return "文本意外结束";
    if (has("invalid string") || has("missing closing quote")) return "字符串无效（未闭合、含控制字符或错误的转义）";
    if (has("invalid number")) return "数字无效";
    if (has("invalid literal")) return "无法识别的值（文本需用双引号）";
    if (has("expected end of input")) return "值之后还有多余的内容";
    if (has("object key")) return "此处应为用双引号括起的键";
    if (has("object separator")) return "此处应为“:”";
    if (has("object")) return "此处应为“,”或“}”";
    if (has("array")) return "此处应为“,”或“]”";
    return "语法错误";
  }
};

Result<Json> parseLimited(std::string_view text, bool strict) {
  Json result;
  LimitedSax sax(result, false);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, strict);
  if (!ok) return Error{sax.message.empty() ? "JSON 语法错误" : sax.message};
  // The parser takes a NUL byte for the end of the text and would drop whatever follows
  // it; a NUL cannot stand inside a string, so one here is past the value.
  if (const std::size_t nul = text.find('\0'); strict && nul != std::string_view::npos) {
    const std::size_t lineStart = text.rfind('\n', nul) + 1;  // 0 when there is none
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + nul, '\n'));
    return Error{placeText(line, nul - lineStart + 1) + "含有 NUL 字节，其后的内容无法读取"};
  }
  return result;
}

}  // namespace

Result<Json> parseFirstJSON(std::string_view text) {
  // strict=false: the first value is taken and whatever follows it is left alone.
  return parseLimited(text, false);
}

Result<Json> parseJSON(std::string_view text) { return parseLimited(text, true); }

const Json* fieldOf(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(std::string(key));
  if (exact != object.end()) return &*exact;
  const std::string want = lowerASCII(key);
  for (auto it = object.begin(); it != object.end(); ++it)
    if (lowerASCII(it.key()) == want) return &it.value();
  return nullptr;
}

Status readStringField(const Json& object, std::string_view key, std::string& out) {
  const Json* v = fieldOf(object, key);
  if (!v || v->is_null()) return okStatus();
  if (!v->is_string()) return typeError(key, "文本");
  out = v->get<std::string>();
  return okStatus();
}

Status readBoolField(const Json& object, std::string_view key, std::optional<bool>& out) {
  const Json* v = fieldOf(object, key);
  if (!v || v->is_null()) return okStatus();
  if (!v->is_boolean()) return typeError(key, "true 或 false");
  out = v->get<bool>();
  return okStatus();
}

Status readBoolField(const Json& object, std::string_view key, bool& out) {
  std::optional<bool> o;
  Status s = readBoolField(object, key, o);
  if (s && o) out = *o;
  return s;
}

Status readIntField(const Json& object, std::string_view key, std::optional<std::int64_t>& out) {
  const Json* v = fieldOf(object, key);
  if (!v || v->is_null()) return okStatus();
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<std::int64_t>();
    return okStatus();
  }
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    return okStatus();
  }
  return typeError(key, "整数");
}

Status readStringListField(const Json& object, std::string_view key, std::vector<std::string>& out) {
  const Json* v = fieldOf(object, key);
  if (!v || v->is_null()) return okStatus();
  if (!v->is_array()) return typeError(key, "文本列表");
  std::vector<std::string> list;
  for (const auto& e : *v) {
    if (e.is_null()) {
      list.emplace_back();
      continue;
    }
    if (!e.is_string()) return typeError(key, "文本列表");
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return okStatus();
}

Status readStringMapField(const Json& object, std::string_view key, std::map<std::string, std::string>& out) {
  const Json* v = fieldOf(object, key);
  if (!v || v->is_null()) return okStatus();
  if (!v->is_object()) return typeError(key, "文本映射");
  std::map<std::string, std::string> m;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_null()) {
      m[it.key()] = "";
      continue;
    }
    if (!it.value().is_string()) return typeError(key, "文本映射");
    m[it.key()] = it.value().get<std::string>();
  }
  out = std::move(m);
  return okStatus();
}

}  // namespace orvel
