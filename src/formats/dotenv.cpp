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

}  // namespace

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
