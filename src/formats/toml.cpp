#include "formats/toml.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "formats/unicode_print.h"
#include "formats/utf8.h"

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
    std::size_t len = decodeUTF8(text, c);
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

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Editors read past a byte order mark and write the file without it: the TOML text
// proper starts after it.
std::string_view dropByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void skipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && isBlank(s[pos])) ++pos;
}

// The body of a basic string key from just after its opening quote; `pos` ends after
// the closing quote. nullopt for an unclosed string or an escape TOML does not have.
std::optional<std::string> basicStringKey(std::string_view s, std::size_t& pos) {
  std::string out;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= s.size()) return std::nullopt;
    char e = s[pos++];
    switch (e) {
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'u':
      case 'U': {
        const std::size_t digits = e == 'u' ? 4 : 8;
        if (s.size() - pos < digits) return std::nullopt;
        char32_t c32 = 0;
        for (std::size_t i = 0; i < digits; ++i) {
          char h = s[pos + i];
          int v = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                         : -1;
          if (v < 0) return std::nullopt;
          c32 = (c32 << 4) | static_cast<char32_t>(v);
        }
        if (c32 > 0x10FFFF || (c32 >= 0xD800 && c32 <= 0xDFFF)) return std::nullopt;
        appendUTF8(out, c32);
        pos += digits;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

using KeyPath = std::vector<std::string>;

// A dotted key at `pos` (bare, "basic" and 'literal' parts, blanks around the dots),
// each part by its value; `pos` ends after the key and the blanks behind it.
std::optional<KeyPath> parseKey(std::string_view s, std::size_t& pos) {
  KeyPath path;
  skipBlanks(s, pos);
  for (;;) {
    if (pos >= s.size()) return std::nullopt;
    if (s[pos] == '"') {
      ++pos;
      auto part = basicStringKey(s, pos);
      if (!part) return std::nullopt;
      path.push_back(std::move(*part));
    } else if (s[pos] == '\'') {
      std::size_t close = s.find('\'', pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      path.emplace_back(s.substr(pos + 1, close - pos - 1));
      pos = close + 1;
    } else if (isBareKeyChar(s[pos])) {
      std::size_t start = pos;
      while (pos < s.size() && isBareKeyChar(s[pos])) ++pos;
      path.emplace_back(s.substr(start, pos - start));
    } else {
      return std::nullopt;
    }
    skipBlanks(s, pos);
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      skipBlanks(s, pos);
      continue;
    }
    return path;
  }
}

// A name given by a caller ("model_providers.orvel", "\"a=b\""), read as a TOML key;
// a name that is no valid key stands for itself as one part.
KeyPath keyPathOf(std::string_view name) {
  std::size_t pos = 0;
  auto path = parseKey(name, pos);
  if (path && pos == name.size()) return *path;
  return KeyPath{std::string(trim(name))};
}

// The canonical spelling of a key: bare parts as they are, others quoted.
std::string spellKey(const KeyPath& path) {
  std::string out;
  for (const std::string& part : path) {
    if (!out.empty()) out += '.';
    bool bare = !part.empty();
    for (char c : part) bare = bare && isBareKeyChar(c);
    out += bare ? part : tomlQuote(part);
  }
  return out;
}

bool startsWith(const KeyPath& path, const KeyPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

enum class LineKind { Blank, Comment, Header, Key, Continuation, Other };

struct Line {
  std::string_view text;  // without its line feed; a carriage return stays
  LineKind kind = LineKind::Other;
  KeyPath path;              // Header: the table; Key: the key as written (relative to its table)
  bool arrayOfTables = false;
  bool inlineTable = false;  // Key: the value is an inline table
  std::size_t valueAt = 0;   // Key: where the value starts in `text`
  std::size_t last = 0;      // index of the statement's last line (a value may span lines)
};

// Past a one-line string (basic or literal) whose quote is at `pos`: the position after
// its closing quote, or past the end of the line when it is never closed.
std::size_t pastString(std::string_view s, std::size_t pos) {
  if (s[pos] == '\'') {
    const std::size_t close = s.find('\'', pos + 1);
    return close == std::string_view::npos ? s.size() : close + 1;
  }
  for (++pos; pos < s.size() && s[pos] != '"'; ++pos)
    if (s[pos] == '\\') ++pos;
  return pos + 1;
}

// The index of the line where a value that starts at `lines[i]`, offset `pos`, ends:
// multi-line strings of both kinds and arrays spread over lines are followed, and a
// comment ends a line. A value never closed runs to the end of the text.
std::size_t valueEnd(const std::vector<std::string_view>& lines, std::size_t i, std::size_t pos) {
  enum class Mode { Normal, MultiBasic, MultiLiteral } mode = Mode::Normal;
  std::size_t depth = 0;
  for (; i < lines.size(); ++i, pos = 0) {
    const std::string_view s = lines[i];
    while (pos < s.size()) {
      if (mode != Mode::Normal) {
        const bool basic = mode == Mode::MultiBasic;
        const std::string_view close = basic ? "\"\"\"" : "'''";
        if (basic && s[pos] == '\\') {
          pos += 2;
        } else if (s.substr(pos, 3) == close) {
          pos += 3;
          // Up to two more quotes belong to the string's content.
          for (int extra = 0; extra < 2 && pos < s.size() && s[pos] == close[0]; ++extra) ++pos;
          mode = Mode::Normal;
        } else {
          ++pos;
        }
        continue;
      }
      const char c = s[pos];
      if (c == '#') break;
      if (s.substr(pos, 3) == "\"\"\"") {
        mode = Mode::MultiBasic;
        pos += 3;
      } else if (s.substr(pos, 3) == "'''") {
        mode = Mode::MultiLiteral;
        pos += 3;
      } else if (c == '"' || c == '\'') {
        pos = pastString(s, pos);
      } else {
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && depth > 0) --depth;
        ++pos;
      }
    }
    if (mode == Mode::Normal && depth == 0) return i;
  }
  return lines.empty() ? 0 : lines.size() - 1;
}

// Classifies one line that starts a statement.
Line classify(std::string_view text) {
  Line line;
  line.text = text;
  std::string_view s = text;
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  std::size_t pos = 0;
  skipBlanks(s, pos);
  if (pos == s.size()) {
    line.kind = LineKind::Blank;
    return line;
  }
  if (s[pos] == '#') {
    line.kind = LineKind::Comment;
    return line;
  }
  if (s[pos] == '[') {
    ++pos;
    const bool array = pos < s.size() && s[pos] == '[';
    if (array) ++pos;
    auto path = parseKey(s, pos);
    if (!path) return line;
    for (int n = array ? 2 : 1; n > 0; --n, ++pos)
      if (pos >= s.size() || s[pos] != ']') return line;
    skipBlanks(s, pos);
    if (pos < s.size() && s[pos] != '#') return line;
    line.kind = LineKind::Header;
    line.path = std::move(*path);
    line.arrayOfTables = array;
    return line;
  }
  auto path = parseKey(s, pos);
  if (!path || pos >= s.size() || s[pos] != '=') return line;
  ++pos;
  line.kind = LineKind::Key;
  line.path = std::move(*path);
  line.valueAt = pos;
  skipBlanks(s, pos);
  line.inlineTable = pos < s.size() && s[pos] == '{';
  return line;
}

// The text's lines, each classified; the lines of a value spread over several lines
// (multi-line strings, arrays) are continuations, never headers or keys.
std::vector<Line> scanLines(std::string_view text) {
  const std::vector<std::string_view> raw = splitLines(text);
  std::vector<Line> lines;
  lines.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    Line line = classify(raw[i]);
    line.last = i;
    if (line.kind == LineKind::Key) line.last = valueEnd(raw, i, line.valueAt);
    const std::size_t last = line.last;
    lines.push_back(std::move(line));
    for (std::size_t j = i + 1; j <= last; ++j) {
      Line cont;
      cont.text = raw[j];
      cont.kind = LineKind::Continuation;
      cont.last = j;
      lines.push_back(std::move(cont));
    }
    i = last + 1;
  }
  return lines;
}

// A file that ended with a line feed still does, so a second edit gives the same bytes.
std::string keepFinalLineFeed(std::string_view before, std::string out) {
  if (!before.empty() && before.back() == '\n' && (out.empty() || out.back() != '\n')) out += '\n';
  return out;
}

std::string appendAfter(std::string_view text, std::string_view separator, const std::string& block) {
  std::string_view rest = trimTrailingLineFeeds(text);
  if (rest.empty()) return block + "\n";
  return std::string(rest) + std::string(separator) + block + "\n";
}

// A one-line key's comment, with the blanks before it and the line's carriage return:
// what follows the value. Empty when the line has none.
std::string_view trailingComment(const Line& line) {
  const std::string_view s = line.text;
  std::size_t pos = line.valueAt;
  while (pos < s.size()) {
    const char c = s[pos];
    if (c == '#') {
      std::size_t from = pos;
      while (from > line.valueAt && isBlank(s[from - 1])) --from;
      return s.substr(from);
    }
    pos = c == '"' || c == '\'' ? pastString(s, pos) : pos + 1;
  }
  return {};
}

std::string valueText(const Line& line) {
  std::string_view v = line.text.substr(line.valueAt);
  return std::string(trim(v));
}

}  // namespace

std::optional<std::string> headerOf(std::string_view line) {
  Line l = classify(line);
  if (l.kind != LineKind::Header) return std::nullopt;
  return spellKey(l.path);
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
  const KeyPath want = keyPathOf(key);
  for (const Line& line : scanLines(dropByteOrderMark(text))) {
    if (line.kind == LineKind::Header) break;
    if (line.kind == LineKind::Key && line.path == want) return valueText(line);
  }
  return "";
}

std::string tomlSetTop(std::string_view text, std::string_view key, std::string_view value) {
  text = dropByteOrderMark(text);
  const std::string newLine = std::string(key) + " = " + std::string(value);
  const KeyPath want = keyPathOf(key);
  const std::vector<Line> lines = scanLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const bool header = line.kind == LineKind::Header;
    if (!header && !(line.kind == LineKind::Key && line.path == want)) continue;
    std::vector<std::string_view> out;
    for (std::size_t j = 0; j < i; ++j) out.push_back(lines[j].text);
    out.push_back(newLine);
    // A header stays after the new line; a replaced key goes with all its lines.
    for (std::size_t j = header ? i : line.last + 1; j < lines.size(); ++j) out.push_back(lines[j].text);
    return keepFinalLineFeed(text, joinLines(out));
  }
  return appendAfter(text, "\n", newLine);
}

std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs) {
  text = dropByteOrderMark(text);
  std::vector<std::string> body;
  body.reserve(pairs.size());
  for (const auto& [key, value] : pairs) body.push_back(key + " = " + value);

  const KeyPath want = keyPathOf(name);
  const std::vector<Line> lines = scanLines(text);
  std::size_t header = 0;
  while (header < lines.size() && !(lines[header].kind == LineKind::Header && lines[header].path == want))
    ++header;
  if (header == lines.size()) return appendAfter(text, "\n\n", "[" + std::string(name) + "]\n" + joinLines(body));

  std::size_t next = header + 1;
  while (next < lines.size() && lines[next].kind != LineKind::Header) ++next;

  std::vector<std::string_view> out;
  for (std::size_t j = 0; j <= header; ++j) out.push_back(lines[j].text);
  for (const std::string& l : body) out.push_back(l);
  for (std::size_t j = next; j < lines.size(); ++j) out.push_back(lines[j].text);
  return keepFinalLineFeed(text, joinLines(out));
}

std::string tomlSetInSection(std::string_view text, std::string_view name, std::string_view key,
                             std::string_view value) {
  text = dropByteOrderMark(text);
  const std::string newLine = std::string(key) + " = " + std::string(value);
  const KeyPath table = keyPathOf(name);
  const KeyPath want = keyPathOf(key);
  const std::vector<Line> lines = scanLines(text);
  std::size_t header = 0;
  while (header < lines.size() && !(lines[header].kind == LineKind::Header && lines[header].path == table))
    ++header;
  if (header == lines.size()) return appendAfter(text, "\n\n", "[" + std::string(name) + "]\n" + newLine);
  std::size_t at = header + 1;
  std::size_t resume = header + 1;  // the new line goes after the header when the key is not there
  for (; at < lines.size() && lines[at].kind != LineKind::Header; ++at)
    if (lines[at].kind == LineKind::Key && lines[at].path == want) {
      resume = lines[at].last + 1;
      break;
    }
  if (at == lines.size() || lines[at].kind == LineKind::Header) at = header + 1;
  // The user's comment on the line replaced stays on it.
  std::string replaced = newLine;
  if (resume == at + 1 && lines[at].kind == LineKind::Key && lines[at].path == want)
    replaced += trailingComment(lines[at]);
  std::vector<std::string_view> out;
  for (std::size_t j = 0; j < at; ++j) out.push_back(lines[j].text);
  out.push_back(replaced);
  for (std::size_t j = resume; j < lines.size(); ++j) out.push_back(lines[j].text);
  return keepFinalLineFeed(text, joinLines(out));
}

std::string tomlSetSections(std::string_view text, const TomlSections& sections) {
  const auto oneByOne = [&] {
    std::string out(text);
    for (const auto& [name, pairs] : sections) out = tomlSetSection(out, name, pairs);
    return out;
  };
  if (sections.empty()) return std::string(text);
  std::string_view rest = dropByteOrderMark(text);
  // One by one, each call reads past one more byte order mark.
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) return oneByOne();

  // Appending all at once gives the bytes of one call after the other only when no
  // call can find its table: the names differ as keys, none is in the text, and no
  // appended line feed could start a header of its own.
  std::set<KeyPath> names;
  for (const auto& [name, pairs] : sections) {
    if (name.find('\n') != std::string::npos || !names.insert(keyPathOf(name)).second) return oneByOne();
    for (const auto& [key, value] : pairs)
      if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) return oneByOne();
  }
  for (const Line& line : scanLines(rest))
    if (line.kind == LineKind::Header && names.count(line.path)) return oneByOne();

  // What appendAfter does per call: cut the trailing line feeds, one empty line, the
  // table, one line feed.
  std::string out(trimTrailingLineFeeds(rest));
  for (const auto& [name, pairs] : sections) {
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty()) out += "\n\n";
    out += "[" + name + "]\n";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i) out += '\n';
      out += pairs[i].first + " = " + pairs[i].second;
    }
  }
  out += '\n';
  return out;
}

std::string tomlRemoveSections(std::string_view text,
                               const std::function<bool(std::string_view name)>& drop) {
  text = dropByteOrderMark(text);
  std::vector<std::string_view> kept;
  bool dropping = false;
  for (const Line& line : scanLines(text)) {
    if (line.kind == LineKind::Header) dropping = drop(spellKey(line.path));
    if (!dropping) kept.push_back(line.text);
  }
  return keepFinalLineFeed(text, joinLines(kept));
}

bool tomlHasSection(std::string_view text, std::string_view name) {
  const KeyPath want = keyPathOf(name);
  for (const Line& line : scanLines(dropByteOrderMark(text)))
    if (line.kind == LineKind::Header && !line.arrayOfTables && line.path == want) return true;
  return false;
}

Status tomlCheckEditable(std::string_view text, std::string_view label,
                         const std::vector<std::string>& tables, const std::vector<std::string>& topKeys) {
  auto refuse = [&](std::size_t index, const std::string& what, const KeyPath& owned) {
    return Error{std::string(label) + " 第 " + std::to_string(index + 1) + " 行" + what +
                 "，逐行修改无法安全改动这种写法，没有写入任何文件；请把它改成 [" + spellKey(owned) +
                 "] 表头下的普通键后再写入"};
  };
  std::vector<KeyPath> owned;
  for (const std::string& t : tables) owned.push_back(keyPathOf(t));

  const std::vector<Line> lines = scanLines(dropByteOrderMark(text));
  KeyPath table;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == LineKind::Header) {
      table = line.path;
      for (const KeyPath& t : owned)
        if (line.arrayOfTables && startsWith(t, line.path))
          return refuse(i, "把 " + spellKey(line.path) + " 写成了表数组 [[" + spellKey(line.path) + "]]", t);
      for (const std::string& k : topKeys)
        if (startsWith(line.path, keyPathOf(k)))
          return Error{std::string(label) + " 第 " + std::to_string(i + 1) + " 行的表 [" + spellKey(line.path) +
                       "] 与本程序要设置的顶层键 " + k + " 冲突，没有写入任何文件；请删除或改名这个表后再写入"};
      continue;
    }
    if (line.kind != LineKind::Key) continue;
    KeyPath full = table;
    full.insert(full.end(), line.path.begin(), line.path.end());
    for (const KeyPath& t : owned) {
      // Within [t] itself (or below it) keys are the table's own lines: the edit
      // replaces them. Above it, a key that reaches into t or sets one of its parents
      // defines t where no header line is.
      if (table.size() >= t.size() && startsWith(table, t)) continue;
      if (startsWith(full, t) && full.size() > t.size())
        return refuse(i, "用点号键 " + spellKey(line.path) + " 定义了 " + spellKey(t) + " 的内容", t);
      if (startsWith(t, full))
        return refuse(i, line.inlineTable ? "用内联表定义了 " + spellKey(full)
                                          : "把 " + spellKey(full) + " 设成了一个值而不是表",
                      t);
    }
    for (const std::string& k : topKeys) {
      const KeyPath key = keyPathOf(k);
      if (startsWith(full, key) && full.size() > key.size())
        return Error{std::string(label) + " 第 " + std::to_string(i + 1) + " 行用点号键 " + spellKey(full) +
                     " 把本程序要设置的顶层键 " + k + " 写成了表，没有写入任何文件；请删除或改名这些键后再写入"};
    }
  }
  return okStatus();
}

}  // namespace orvel
