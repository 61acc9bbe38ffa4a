#include "formats/utf8.h"

#include "formats/unicode_print.h"

namespace orvel {

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t decodeUTF8(std::string_view s, char32_t& out) {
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

std::string shownText(std::string_view text, std::size_t maxRunes) {
  std::string out;
  std::size_t runes = 0;
  bool space = false;  // a space is owed before the next printable code point
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t len = decodeUTF8(text, c);
    if (len == 0) {
      c = 0xFFFD;
      len = 1;
    }
    text.remove_prefix(len);
    if (c == ' ' || !isPrintableRune(c)) {
      space = !out.empty();
      continue;
    }
    if (runes + (space ? 1 : 0) >= maxRunes) {
      out += "…";
      return out;
    }
    if (space) {
      out += ' ';
      ++runes;
      space = false;
    }
    appendUTF8(out, c);
    ++runes;
  }
  return out;
}

}  // namespace orvel
