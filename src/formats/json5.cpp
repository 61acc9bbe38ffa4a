/*
 * Parses JSON5 text into the shared Json type by recursive descent. parseJSON5 builds a Reader
 * over the text, and document() reads exactly one value between optional space and comments. Every
 * syntax error is thrown as a Fault that carries a byte offset; parseJSON5 catches it and turns
 * the offset into a line and column with place(). Numbers are checked here but converted by
 * handing a normalised plain JSON number to parseJSON, so they get the same types and values
 * parseJSON would give them. Depth is passed down through value(), object() and array() and capped
 * at kMaxJSONDepth.
 */
#include "formats/json5.h"

#include <cstdint>
#include <limits>
#include <string>

#include "formats/utf8.h"

namespace orvel {

namespace {

// A parse failure: the byte offset it is reported at and a static message. Reader throws it and
// only parseJSON5 catches it.
struct Fault {
  std::size_t at;
  const char* what;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Json document() {
    // A byte order mark is skipped here only at the very start. Elsewhere wideSpace treats it as
    // space.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    skipSpace();
    if (i_ == s_.size()) throw Fault{i_, "没有任何值"};
    Json v = value(0);
    skipSpace();
    if (i_ != s_.size()) throw Fault{i_, "值之后还有多余的内容"};
    return v;
  }

  // Line and column (in characters) of byte `at`.
  std::pair<std::size_t, std::size_t> place(std::size_t at) const {
    // Continuation bytes (10xxxxxx) do not advance the column, so "é" (two bytes) counts once. A
    // CR directly before LF counts as nothing, so a CRLF ends the line once, while a lone CR is an
    // ordinary column.
    std::size_t line = 1, column = 1;
    for (std::size_t k = 0; k < at && k < s_.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(s_[k]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80 && !(c == '\r' && k + 1 < s_.size() && s_[k + 1] == '\n')) {
        ++column;
      }
    }
    return {line, column};
  }

 private:
  // The view is not copied, so the text must outlive the Reader. i_ is the byte cursor that every
  // reader method advances.
  std::string_view s_;
  std::size_t i_ = 0;

  bool more() const { return i_ < s_.size(); }
  // Past the end this returns '\0', so an embedded NUL looks like the end. That is why callers
  // test more() before reporting that the text ended.
  char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  bool at(std::string_view word) const { return s_.substr(i_, word.size()) == word; }

  // The length of a multi-byte space or line break at `k` (no-break space, byte order
  // mark, line and paragraph separators), or 0.
  std::size_t wideSpace(std::size_t k) const {
    const std::string_view rest = s_.substr(k);
    if (rest.starts_with("\xC2\xA0")) return 2;
    if (rest.starts_with("\xEF\xBB\xBF") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
  }

  void skipSpace() {
    while (more()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++i_;
      } else if (const std::size_t n = wideSpace(i_)) {
        i_ += n;
      } else if (c == '/' && peek(1) == '/') {
        while (more() && peek() != '\n' && peek() != '\r') ++i_;
      } else if (c == '/' && peek(1) == '*') {
        const std::size_t start = i_;
        const std::size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) throw Fault{start, "注释“/*”没有闭合"};
        i_ = end + 2;
      } else {
        return;
      }
    }
  }

  // A value inside 256 open containers is refused before anything of it is read, so the recursion
  // never gets deeper than that.
  Json value(std::size_t depth) {
    if (depth >= kMaxJSONDepth) throw Fault{i_, "嵌套层数过深"};
    const char c = peek();
    if (c == '{') return object(depth + 1);
    if (c == '[') return array(depth + 1);
    if (c == '"' || c == '\'') return string();
    if (at("true")) return word("true", Json(true));
    if (at("false")) return word("false", Json(false));
    if (at("null")) return word("null", Json(nullptr));
    // 'I' and 'N' lead to number(), which accepts only Infinity and NaN and rejects any other word
    // that starts with them.
    if (c == '+' || c == '-' || c == '.' || c == 'I' || c == 'N' || (c >= '0' && c <= '9')) return number();
    if (!more()) throw Fault{i_, "文本意外结束"};
    throw Fault{i_, "无法识别的值"};
  }

  Json word(std::string_view w, Json v) {
    i_ += w.size();
    // "trueish" fails here at its first letter instead of reading as true followed by leftover
    // text.
    if (identifierPart(peek())) throw Fault{i_ - w.size(), "无法识别的值"};
    return v;
  }

  static bool identifierStart(char c) {
    // Every byte at or above 0x80 passes, so multi-byte UTF-8 letters are taken byte by byte
    // without checking which character they form.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           (static_cast<unsigned char>(c) >= 0x80);
  }
  static bool identifierPart(char c) { return identifierStart(c) || (c >= '0' && c <= '9'); }

  Json object(std::size_t depth) {
    ++i_;  // {
    Json out = Json::object();
    for (;;) {
      skipSpace();
      if (peek() == '}') {
        ++i_;
        return out;
      }
      if (!more()) throw Fault{i_, "文本意外结束"};
      std::string key;
      if (peek() == '"' || peek() == '\'') {
        key = string().get<std::string>();
      } else if (identifierStart(peek()) || peek() == '\\') {
        key = identifier();
      } else {
        throw Fault{i_, "此处应为键"};
      }
      skipSpace();
      if (peek() != ':') throw Fault{i_, "此处应为“:”"};
      ++i_;
      skipSpace();
      // A repeated key overwrites the earlier value.
      out[key] = value(depth);
      skipSpace();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      // Looping back lets the top of the loop consume the closing brace. The same path accepts a
      // comma followed by "}", which is the trailing comma JSON5 allows.
      if (peek() == '}') continue;
      throw Fault{i_, more() ? "此处应为“,”或“}”" : "文本意外结束"};
    }
  }

  Json array(std::size_t depth) {
    ++i_;  // [
    Json out = Json::array();
    for (;;) {
      skipSpace();
      if (peek() == ']') {
        ++i_;
        return out;
      }
      if (!more()) throw Fault{i_, "文本意外结束"};
      out.push_back(value(depth));
      skipSpace();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      // Same as in object(): "[1,]" reads as a one-element array.
      if (peek() == ']') continue;
      throw Fault{i_, more() ? "此处应为“,”或“]”" : "文本意外结束"};
    }
  }

  std::string identifier() {
    std::string out;
    bool first = true;
    while (more()) {
      const char c = peek();
      if (c == '\\') {
        if (peek(1) != 'u') throw Fault{i_, "键中的转义无效"};
        i_ += 2;
        appendUTF8(out, hexUnit());
      } else if (first ? identifierStart(c) : identifierPart(c)) {
        if (static_cast<unsigned char>(c) >= 0x80 && wideSpace(i_)) break;
        out += c;
        ++i_;
      } else {
        break;
      }
      first = false;
    }
    return out;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::uint32_t hexDigits(int count) {
    std::uint32_t v = 0;
    // Reads exactly `count` digits and fails at the first one that is not hexadecimal. With at
    // most four digits, v cannot overflow.
    for (int k = 0; k < count; ++k) {
      const int d = hexDigit(peek());
      if (d < 0) throw Fault{i_, "转义中的十六进制数字无效"};
      v = v * 16 + static_cast<std::uint32_t>(d);
      ++i_;
    }
    return v;
  }

  // \uXXXX after "\u", with a following low surrogate joined to a high one.
  std::uint32_t hexUnit() {
    std::uint32_t unit = hexDigits(4);
    if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const std::size_t back = i_;
      i_ += 2;
      const std::uint32_t low = hexDigits(4);
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i_ = back;
    }
    // A surrogate left unpaired becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    return unit;
  }

  Json string() {
    const char quote = peek();
    const std::size_t start = i_;
    ++i_;
    std::string out;
    for (;;) {
      if (!more()) throw Fault{start, "字符串没有闭合"};
      const char c = peek();
      if (c == quote) {
        ++i_;
        return out;
      }
      if (c == '\n' || c == '\r') throw Fault{i_, "字符串没有闭合（换行前要用“\\”续行）"};
      if (c != '\\') {
        // Bytes are copied as they are, with no UTF-8 check.
        out += c;
        ++i_;
        continue;
      }
      ++i_;
      const char e = peek();
      // peek() has already returned '\0' at the end, so this test is what tells the end apart. The
      // error points at the opening quote.
      if (!more()) throw Fault{start, "字符串没有闭合"};
      ++i_;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '0':
          // No octal escapes: \0 followed by a digit fails, as does \1 through \9, and both are
          // reported at the backslash.
          if (peek() >= '0' && peek() <= '9') throw Fault{i_ - 2, "字符串中的转义无效"};
          out += '\0';
          break;
        case 'x': appendUTF8(out, hexDigits(2)); break;
        case 'u': appendUTF8(out, hexUnit()); break;
        case '\n': break;  // a line continued
        case '\r':
          if (peek() == '\n') ++i_;
          break;
        default:
          if (e >= '1' && e <= '9') throw Fault{i_ - 2, "字符串中的转义无效"};
          // i_ - 1 is the first byte of a separator (three bytes), so two more bytes are skipped.
          // Any other multi-byte character has only its first byte appended here; the rest is
          // copied as plain text.
          if (s_.substr(i_ - 1).starts_with("\xE2\x80\xA8") || s_.substr(i_ - 1).starts_with("\xE2\x80\xA9")) {
            i_ += 2;  // a line continued by a line or paragraph separator
            break;
          }
          out += e;  // any other character stands for itself
      }
    }
  }

  Json number() {
    const std::size_t start = i_;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++i_;
    }
    if (at("Infinity")) {
      i_ += 8;
      if (identifierPart(peek())) throw Fault{start, "数字无效"};
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (at("NaN")) {
      i_ += 3;
      if (identifierPart(peek())) throw Fault{start, "数字无效"};
      return std::numeric_limits<double>::quiet_NaN();
    }
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      i_ += 2;
      std::uint64_t v = 0;
      std::size_t digits = 0;
      for (int d; (d = hexDigit(peek())) >= 0; ++i_, ++digits) {
        // Checked before shifting. Sixteen hex digits fit, while a seventeenth significant digit
        // fails. Leading zeros never trip it.
        if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) throw Fault{start, "数字过大"};
        v = v * 16 + static_cast<std::uint64_t>(d);
      }
      if (digits == 0 || identifierPart(peek())) throw Fault{start, "数字无效"};
      if (!negative) return v;
      // Example: -0x8000000000000000 is 2^63, which does not fit a negative int64 here, so it
      // becomes the double -9.223372036854775808e18.
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -static_cast<double>(v);
      return -static_cast<std::int64_t>(v);
    }
    const std::size_t digitsStart = i_;
    std::size_t whole = 0, fraction = 0;
    while (peek() >= '0' && peek() <= '9') ++i_, ++whole;
    // "007" fails, while "0", "0.5" and "0e3" pass.
    if (whole > 1 && s_[digitsStart] == '0') throw Fault{start, "数字无效（不能以 0 开头）"};
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      ++i_;
      while (peek() >= '0' && peek() <= '9') ++i_, ++fraction;
    }
    // A bare sign or "." fails. ".5" and "5." are both accepted.
    if (whole == 0 && fraction == 0) throw Fault{start, "数字无效"};
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      std::size_t exponent = 0;
      while (peek() >= '0' && peek() <= '9') ++i_, ++exponent;
      if (exponent == 0) throw Fault{start, "数字无效"};
    }
    if (identifierPart(peek())) throw Fault{start, "数字无效"};
    const std::string digits(s_.substr(digitsStart, i_ - digitsStart));
    if (integer) {
      // As JSON reads it: a whole number within 64 bits stays whole.
      if (Result<Json> plain = parseJSON((negative ? "-" : "") + digits); plain) return *plain;
    }
    std::string decimal = digits;
    // The normalised form is valid JSON: ".5" becomes "0.5", "5." becomes "5.0", and "5.e3"
    // becomes "5.0e3". A leading "+" was already dropped, so "+5" reads as 5.
    if (decimal.front() == '.') decimal.insert(0, "0");
    if (decimal.back() == '.') decimal += '0';
    if (const std::size_t e = decimal.find_first_of("eE"); e != std::string::npos && decimal[e - 1] == '.')
      decimal.insert(e, "0");
    // The normalised text is a JSON number: read as JSON reads one, whatever the locale.
    Result<Json> v = parseJSON((negative ? "-" : "") + decimal);
    if (!v) throw Fault{start, "数字无效"};
    return *v;
  }
};

}  // namespace

Result<Json> parseJSON5(std::string_view text) {
  // The message names only the line, column and fault, never the text.
  Reader reader(text);
  try {
    return reader.document();
  } catch (const Fault& f) {
    const auto [line, column] = reader.place(f.at);
    return Error{"第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列：" + f.what};
  }
}

}  // namespace orvel
