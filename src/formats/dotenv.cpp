#include "formats/dotenv.h"

#include <optional>
#include <string>
#include <vector>

namespace orvel {

namespace {

std::string_view trimmed(std::string_view s) {
  // The white space of Go's strings.TrimSpace for ASCII: blanks, tabs, CR, LF, VT, FF.
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

}  // namespace

Status dotenvParses(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0;;) {
    std::size_t end = text.find('\n', i);
    lines.push_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  auto lineError = [](std::size_t index, const std::string& what) {
    return Error{"第 " + std::to_string(index + 1) + " 行" + what};
  };
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = trimmed(lines[n]);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, 7) == "export " || line.substr(0, 7) == "export\t") line = trimmed(line.substr(7));
    std::size_t pos = 0;
    while (pos < line.size() && isNameChar(line[pos])) ++pos;
    const bool named = pos > 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (!named || pos >= line.size() || line[pos] != '=') return lineError(n, "不是“名称=值”的形式");
    ++pos;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) continue;
    const char quote = line[pos];
    if (quote != '"' && quote != '\'' && quote != '`') continue;
    // A quoted value ends at its closing quote, which may stand on a later line.
    const std::size_t start = n;
    std::string_view rest = line.substr(pos + 1);
    for (;;) {
      std::size_t i = 0;
      for (; i < rest.size() && rest[i] != quote; ++i)
        if (quote == '"' && rest[i] == '\\') ++i;
      if (i < rest.size()) break;
      if (++n >= lines.size()) return lineError(start, "的引号没有闭合");
      rest = lines[n];
    }
  }
  return okStatus();
}

namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0;;) {
    std::size_t end = text.find('\n', i);
    lines.push_back(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return lines;
}

// The end of a quoted value that opens at line[n] position `pos` (the quote itself):
// the index of the line holding the closing quote and the position just after it, or
// nullopt when it never closes. A backslash escapes the quote, as dotenv's pattern has it.
struct QuoteEnd {
  std::size_t line;
  std::size_t after;
};
std::optional<QuoteEnd> closingQuote(const std::vector<std::string_view>& lines, std::size_t n,
                                     std::size_t pos) {
  const char quote = lines[n][pos];
  std::size_t i = pos + 1;
  for (std::size_t at = n; at < lines.size(); ++at, i = 0) {
    std::string_view l = lines[at];
    for (; i < l.size(); ++i) {
      if (l[i] == '\\' && i + 1 < l.size() && l[i + 1] == quote) {
        ++i;
        continue;
      }
      if (l[i] == quote) return QuoteEnd{at, i + 1};
    }
  }
  return std::nullopt;
}

// An assignment starting on a line: its name, where its value starts (after blanks),
// or nullopt when the line is not one. `colon` allows dotenv's "NAME: value".
struct Assignment {
  std::string_view name;
  std::size_t value;
};
std::optional<Assignment> assignmentAt(std::string_view line, bool colon) {
  std::size_t pos = 0;
  auto blanks = [&] {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' ||
                                 line[pos] == '\v' || line[pos] == '\f'))
      ++pos;
  };
  blanks();
  if (line.substr(pos, 6) == "export" && pos + 6 < line.size() &&
      (line[pos + 6] == ' ' || line[pos + 6] == '\t')) {
    pos += 6;
    blanks();
  }
  const std::size_t start = pos;
  while (pos < line.size() && isNameChar(line[pos])) ++pos;
  if (pos == start) return std::nullopt;
  const std::string_view name = line.substr(start, pos - start);
  const std::size_t afterName = pos;
  blanks();
  if (pos < line.size() && line[pos] == '=') {
    ++pos;
  } else if (colon && afterName < line.size() && line[afterName] == ':' && afterName + 1 < line.size() &&
             (line[afterName + 1] == ' ' || line[afterName + 1] == '\t')) {
    pos = afterName + 1;
  } else {
    return std::nullopt;
  }
  blanks();
  return Assignment{name, pos};
}

// The last line of the entry that starts at line n: a quoted value that closes on a
// later line takes those lines with it.
std::size_t entryEnd(const std::vector<std::string_view>& lines, std::size_t n) {
  const auto a = assignmentAt(lines[n], false);
  if (!a || a->value >= lines[n].size()) return n;
  const char q = lines[n][a->value];
  if (q != '"' && q != '\'' && q != '`') return n;
  const auto end = closingQuote(lines, n, a->value);
  return end ? end->line : n;
}

}  // namespace

std::string envWithKV(std::string_view text, std::string_view key, std::string_view value) {
  std::string prefix = std::string(key) + "=";
  const std::vector<std::string_view> all = splitLines(text);
  std::vector<std::string_view> lines;
  for (std::size_t n = 0; n < all.size(); ++n) {
    const std::size_t last = entryEnd(all, n);
    const bool ours = trimmed(all[n]).substr(0, prefix.size()) == prefix;
    if (!ours)
      for (std::size_t k = n; k <= last; ++k) lines.push_back(all[k]);
    n = last;
  }
  while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
  std::string out;
  for (std::string_view line : lines) {
    out.append(line);
    out += '\n';
  }
  out += prefix;
  out.append(value);
  out += '\n';
  return out;
}

std::map<std::string, std::string> dotenvValues(std::string_view input) {
  std::string text;
  text.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '\r') {
      text += '\n';
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      text += input[i];
    }
  }
  const std::vector<std::string_view> lines = splitLines(text);
  std::map<std::string, std::string> out;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    const auto a = assignmentAt(line, true);
    if (!a) continue;
    std::string value;
    bool done = false;
    if (a->value < line.size() && (line[a->value] == '"' || line[a->value] == '\'' || line[a->value] == '`')) {
      // Quoted: only blanks or a comment may follow the closing quote, else the
      // line is read as an unquoted value.
      if (const auto end = closingQuote(lines, n, a->value)) {
        std::string_view rest = trimmed(lines[end->line].substr(end->after));
        if (rest.empty() || rest.front() == '#') {
          std::string inner;
          for (std::size_t k = n; k <= end->line; ++k) {
            const std::size_t from = k == n ? a->value + 1 : 0;
            const std::size_t to = k == end->line ? end->after - 1 : lines[k].size();
            inner.append(lines[k].substr(from, to - from));
            if (k != end->line) inner += '\n';
          }
          if (line[a->value] == '"') {
            std::string expanded;
            for (std::size_t i = 0; i < inner.size(); ++i) {
              if (inner[i] == '\\' && i + 1 < inner.size() && (inner[i + 1] == 'n' || inner[i + 1] == 'r')) {
                expanded += inner[i + 1] == 'n' ? '\n' : '\r';
                ++i;
              } else {
                expanded += inner[i];
              }
            }
            inner = std::move(expanded);
          }
          value = std::move(inner);
          n = end->line;
          done = true;
        }
      }
    }
    if (!done) {
      std::string_view raw = line.substr(a->value);
      raw = raw.substr(0, raw.find('#'));
      value = std::string(trimmed(raw));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'' || value.front() == '`') &&
          value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    }
    out[std::string(a->name)] = std::move(value);
  }
  return out;
}

}  // namespace orvel
