#include "formats/toml.h"

#include <cstdint>
#include <cstdio>

#include "formats/unicode_print.h"

namespace orvel {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Lines are split at every line feed; a carriage return stays at the end of its line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;
    lines.push_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  lines.push_back(text);
  return lines;
}

template <class Lines>
std::string joinLines(const Lines& lines) {
  std::string out;
  bool first = true;
  for (const auto& line : lines) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

std::string_view trimTrailingLineFeeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

bool isSkippable(std::string_view trimmedLine) {
  return trimmedLine.empty() || trimmedLine.front() == '#';
}

// Decodes one UTF-8 sequence at the front of `s`. Returns its length, or 0 when the
// bytes there are not a valid sequence (overlong forms and surrogates included).
std::size_t decodeUtf8(std::string_view s, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    out = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    out = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    out = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(i);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    out = (out << 6) | (b & 0x3F);
  }
  return len;
}

void appendUnicodeEscape(std::string& out, char32_t c) {
  char buf[16];
  if (c > 0xFFFF) {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
  }
  out += buf;
}

}  // namespace

std::string tomlQuote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t len = decodeUtf8(text, c);
    if (len == 0) {
      // TOML text must be UTF-8 and has no byte escape.
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (isPrintableRune(c)) {
          out.append(text.substr(0, len));
        } else {
          appendUnicodeEscape(out, c);
        }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

std::optional<std::string> headerOf(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() != '[' || t.back() != ']') return std::nullopt;
  std::string_view name = trim(t.substr(1, t.size() - 2));
  if (!name.empty() && name.front() == '[') {
    // "[[name]]": the inner brackets belong to the array-of-tables form.
    name = trim(name.substr(1));
    if (!name.empty() && name.back() == ']') name.remove_suffix(1);
  }
  return std::string(name);
}

std::optional<TomlKeyValue> splitKV(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      return TomlKeyValue{std::string(trim(line.substr(0, i))),
                          std::string(trim(line.substr(i + 1)))};
    }
  }
  return std::nullopt;
}

std::string tomlTopValue(std::string_view text, std::string_view key) {
  std::string table;
  for (std::string_view line : splitLines(text)) {
    std::string_view t = trim(line);
    if (isSkippable(t)) continue;
    if (auto name = headerOf(t)) {
      table = *name;
      continue;
    }
    if (!table.empty()) continue;
    if (auto kv = splitKV(t); kv && kv->key == key) return kv->value;
  }
  return "";
}

std::string tomlSetTop(std::string_view text, std::string_view key, std::string_view value) {
  std::string newLine = std::string(key) + " = " + std::string(value);
  std::vector<std::string_view> lines = splitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (isSkippable(t)) continue;
    if (headerOf(t)) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), newLine);
      return joinLines(lines);
    }
    if (auto kv = splitKV(t); kv && kv->key == key) {
      lines[i] = newLine;
      return joinLines(lines);
    }
  }
  std::string_view rest = trimTrailingLineFeeds(text);
  if (rest.empty()) return newLine + "\n";
  return std::string(rest) + "\n" + newLine + "\n";
}

std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs) {
  std::vector<std::string> body;
  body.reserve(pairs.size());
  for (const auto& [key, value] : pairs) body.push_back(key + " = " + value);

  std::vector<std::string_view> lines = splitLines(text);
  std::size_t header = 0;
  while (header < lines.size() && headerOf(lines[header]) != name) ++header;

  if (header == lines.size()) {
    std::string table = "[" + std::string(name) + "]\n" + joinLines(body);
    std::string_view rest = trimTrailingLineFeeds(text);
    if (rest.empty()) return table + "\n";
    return std::string(rest) + "\n\n" + table + "\n";
  }

  std::size_t next = header + 1;
  while (next < lines.size() && !headerOf(lines[next])) ++next;

  std::vector<std::string_view> out(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(header) + 1);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end());
  return joinLines(out);
}

std::string tomlRemoveSections(std::string_view text,
                               const std::function<bool(std::string_view name)>& drop) {
  std::vector<std::string_view> kept;
  bool dropping = false;
  for (std::string_view line : splitLines(text)) {
    if (auto name = headerOf(line)) dropping = drop(*name);
    if (!dropping) kept.push_back(line);
  }
  return joinLines(kept);
}

bool tomlHasSection(std::string_view text, std::string_view name) {
  for (std::string_view line : splitLines(text)) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() != '[') continue;
    t.remove_prefix(1);
    if (!t.empty() && t.back() == ']') t.remove_suffix(1);
    if (t == name) return true;
  }
  return false;
}

}  // namespace orvel
