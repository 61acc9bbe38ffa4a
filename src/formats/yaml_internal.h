// Small pieces shared by the YAML reader, writer and helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::yaml_detail {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
inline std::size_t utf8Length(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Decodes the character at `i`; returns its length, or 0 when the bytes there are not
// well-formed UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
inline std::size_t decodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  std::uint32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline bool validUtf8(std::string_view s) {
  std::uint32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = decodeUtf8(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// Standard tags are kept in their short "!!name" form.
inline std::string shortTag(const std::string& full) {
  if (full.size() > kCoreTagPrefix.size() && full.compare(0, kCoreTagPrefix.size(), kCoreTagPrefix) == 0)
    return "!!" + full.substr(kCoreTagPrefix.size());
  return full;
}

// The tag a plain scalar with this text has under the YAML 1.2 core schema.
std::string coreTagOf(std::string_view text);
// The same without a copy (the view is of a static text).
std::string_view coreTagView(std::string_view text);

}  // namespace orvel::yaml_detail
