#include "formats/dotenv.h"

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

std::string envWithKV(std::string_view text, std::string_view key, std::string_view value) {
  std::string prefix = std::string(key) + "=";
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  for (;;) {
    std::size_t end = text.find('\n', i);
    std::string_view line = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (trimmed(line).substr(0, prefix.size()) != prefix) lines.push_back(line);
    if (end == std::string_view::npos) break;
    i = end + 1;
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

}  // namespace orvel
