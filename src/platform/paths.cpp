// Path text rules shared by both platforms; the OS never sees these strings until a
// file function is called.
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvel::platform {

namespace {

bool isSep(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the Windows volume prefix: "C:" or "\\host\share".
size_t volumeLength(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  if (p.size() >= 2 && isSep(p[0], true) && isSep(p[1], true)) {
    // UNC: \\host\share
    size_t i = 2;
    while (i < p.size() && !isSep(p[i], true)) ++i;
    if (i == 2 || i >= p.size()) return 0;
    ++i;
    size_t shareStart = i;
    while (i < p.size() && !isSep(p[i], true)) ++i;
    if (i == shareStart) return 0;
    return i;
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

char separator() { return kWindows ? '\\' : '/'; }

std::string cleanPathFor(const std::string& path, bool windows) {
  const char sep = windows ? '\\' : '/';
  std::string volume;
  size_t start = 0;
  if (windows) {
    start = volumeLength(path);
    volume = path.substr(0, start);
    for (char& c : volume)
      if (c == '/') c = '\\';
  }
  const bool rooted = start < path.size() && isSep(path[start], windows);
  std::vector<std::string> parts;
  size_t i = start;
  while (i < path.size()) {
    while (i < path.size() && isSep(path[i], windows)) ++i;
    size_t j = i;
    while (j < path.size() && !isSep(path[j], windows)) ++j;
    if (j > i) {
      std::string seg = path.substr(i, j - i);
      if (seg == ".") {
        // dropped
      } else if (seg == "..") {
        if (!parts.empty() && parts.back() != "..") {
          parts.pop_back();
        } else if (!rooted) {
          parts.push_back(seg);
        }
      } else {
        parts.push_back(std::move(seg));
      }
    }
    i = j;
  }
  std::string out = volume;
  if (rooted) out += sep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  if (out.empty()) return ".";
  if (out == volume && !volume.empty() && !rooted) {
    // A bare drive such as "C:" stays relative to that drive's folder.
    return windows && volume.size() == 2 ? volume + "." : volume;
  }
  return out;
}

std::string cleanPath(const std::string& path) { return cleanPathFor(path, kWindows); }

std::string joinPath(const std::vector<std::string>& segments) {
  std::string joined;
  bool any = false;
  for (const auto& s : segments) {
    if (s.empty()) continue;
    if (any) joined += separator();
    joined += s;
    any = true;
  }
  if (!any) return "";
  return cleanPath(joined);
}

bool isAbsolutePathFor(const std::string& path, bool windows) {
  if (!windows) return !path.empty() && path[0] == '/';
  size_t v = volumeLength(path);
  if (v == 0) return false;
  if (v > 2) return true;  // UNC
  return path.size() > 2 && isSep(path[2], true);
}

bool isAbsolutePath(const std::string& path) { return isAbsolutePathFor(path, kWindows); }

std::string temporaryStem(const std::string& path) {
  std::string name = baseName(path);
  if (name.size() <= 64) return name;
  std::size_t n = 64;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

std::string baseName(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && isSep(path[end - 1], kWindows)) --end;
  size_t b = end;
  while (b > 0 && !isSep(path[b - 1], kWindows)) --b;
  if (kWindows && b == 0 && end >= 2 && path[1] == ':') b = 2;
  return path.substr(b, end - b);
}

std::string dirName(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !isSep(path[end - 1], kWindows)) --end;
  if (kWindows && end == 0 && path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + ".";
  if (end == 0) return ".";
  return cleanPath(path.substr(0, end));
}

std::string extension(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (isSep(c, kWindows)) break;
    if (c == '.') return path.substr(i - 1);
  }
  return "";
}

bool isDeviceName(const std::string& name) {
  // Windows looks at the part before the first dot, with trailing spaces and dots gone:
  // "nul.toml", "NUL .txt" and "aux." all open the device.
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
    return true;
  if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
  const std::string digit = stem.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // Superscript one to nine: U+00B9, U+00B2, U+00B3, U+2074..U+2079.
  static const char* const superscripts[] = {"\xC2\xB9",     "\xC2\xB2",     "\xC2\xB3",
                                             "\xE2\x81\xB4", "\xE2\x81\xB5", "\xE2\x81\xB6",
                                             "\xE2\x81\xB7", "\xE2\x81\xB8", "\xE2\x81\xB9"};
  for (const char* s : superscripts)
    if (digit == s) return true;
  return false;
}

}  // namespace orvel::platform
