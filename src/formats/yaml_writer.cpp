// The YAML writer: block style, two spaces per level, no line wrapping, the styles,
// comments and order that the tree holds.
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/yaml.h"
#include "formats/yaml_internal.h"

namespace orvel {

namespace yaml_detail {

namespace {
// Returns false on empty input, so a lone sign is not an integer. For example, "-" is stripped to
// "" at the caller, fails here, and also fails isCoreFloat, so it comes out "!!str".
bool allDigits(std::string_view s, bool (*digit)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!digit(c)) return false;
  return true;
}
bool dec(char c) { return c >= '0' && c <= '9'; }
bool oct(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Accepts an optional sign, the .inf spellings, and then digits with an optional fraction and
// exponent. At least one digit must appear before or after the dot, and the whole text must be
// used up. Traces: "1." and ".5e3" pass; "." and "1e" fail; "1e5" passes without any dot.
bool isCoreFloat(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  std::size_t i = 0;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && dec(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && dec(s[i])) ++i, ++fracDigits;
  } else if (intDigits == 0) {
    // No leading digits and no dot: texts like "e5" end here.
    return false;
  }
  if (intDigits == 0 && fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && dec(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}
}  // namespace

// Gives the core-schema tag a reader would resolve for this text if it were written plain. Empty
// text resolves to null. The switch on the first character lets most texts return "!!str" after a
// single comparison.
std::string_view coreTagView(std::string_view t) {
  using namespace std::string_view_literals;
  if (t.empty()) return "!!null"sv;
  switch (t[0]) {  // the first character tells which type a text can have
    case '~':
      return t.size() == 1 ? "!!null"sv : "!!str"sv;
    case 'n': case 'N':
      return t == "null"sv || t == "Null"sv || t == "NULL"sv ? "!!null"sv : "!!str"sv;
    case 't': case 'T': case 'f': case 'F':
      return t == "true"sv || t == "True"sv || t == "TRUE"sv || t == "false"sv || t == "False"sv ||
                     t == "FALSE"sv
                 ? "!!bool"sv
                 : "!!str"sv;
    case '.': case '+': case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      break;  // a number, or text
    default:
      return "!!str"sv;
  }
  std::string_view u = t;
  // The sign is dropped only for the decimal test. The "0o" and "0x" tests look at t itself, so
  // "-0x1" matches none of the tests here or in isCoreFloat and stays "!!str".
  if (u[0] == '-' || u[0] == '+') u.remove_prefix(1);
  if (allDigits(u, dec)) return "!!int"sv;
  if (t.substr(0, 2) == "0o"sv && allDigits(t.substr(2), oct)) return "!!int"sv;
  if (t.substr(0, 2) == "0x"sv && allDigits(t.substr(2), hex)) return "!!int"sv;
  // Only unsigned .nan spellings count; "-.nan" falls to isCoreFloat and fails.
  if (t == ".nan"sv || t == ".NaN"sv || t == ".NAN"sv) return "!!float"sv;
  if (isCoreFloat(t)) return "!!float"sv;
  return "!!str"sv;
}

// Owning copy of the view, whose text is a string literal.
std::string coreTagOf(std::string_view t) { return std::string(coreTagView(t)); }

}  // namespace yaml_detail

namespace {

using yaml_detail::coreTagView;

// Thrown anywhere inside the writer. renderOne catches it and turns it into an Error result, so
// nothing partial is returned.
struct WriteError {
  std::string message;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Texts that some YAML reader would take for another type when written plain: the core
// schema's null, booleans and numbers, YAML 1.1's yes/no/on/off, numbers with "_" or
// ":" and dates. Quoting them always keeps them texts.
bool looksLikeOtherType(std::string_view t) {
  // Empty text would read back as null.
  if (t.empty()) return true;
  switch (t[0]) {  // every such text starts with one of these
    case '~': case 'n': case 'N': case 't': case 'T': case 'f': case 'F': case '.': case '+': case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case 'y': case 'Y': case 'o': case 'O': case '<': case '=':
      break;
    default:
      return false;
  }
  // Covers null, bool, int and float as the core schema sees them.
  if (coreTagView(t) != "!!str") return true;
  static constexpr std::string_view kOldBools[] = {"y", "Y", "yes", "Yes", "YES", "n", "N", "no",
                                                   "No", "NO", "on", "On", "ON", "off", "Off", "OFF"};
  for (std::string_view b : kOldBools)
    if (t == b) return true;
  // YAML 1.1 merge and value keys.
  if (t == "<<" || t == "=") return true;
  std::string_view u = t;
  if (!u.empty() && (u[0] == '-' || u[0] == '+')) u.remove_prefix(1);
  // A loose number test: any sign, digit or dot start followed only by hex digits, base letters,
  // "_", ".", ":" and signs. So "1_000", "190:20:30" and "1.2.3" are all quoted; quoting only
  // costs two characters.
  if (!u.empty() && ((u[0] >= '0' && u[0] <= '9') || u[0] == '.')) {
    bool numeric = true;
    for (char c : u) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                c == 'x' || c == 'X' || c == 'o' || c == 'O' || c == '_' || c == '.' || c == ':' ||
                c == '+' || c == '-';
      if (!ok) {
        numeric = false;
        break;
      }
    }
    if (numeric) return true;
  }
  // 2001-12-14, 2001-12-14t21:59:43.10-05:00, 2001-12-14 21:59:43.10 -5
  if (t.size() >= 8 && t[0] >= '0' && t[0] <= '9' && t[1] >= '0' && t[1] <= '9' && t[2] >= '0' &&
      t[2] <= '9' && t[3] >= '0' && t[3] <= '9' && t[4] == '-')
    return true;
  return false;
}

// Characters a plain or block scalar may hold as they are.
bool printableForBlock(std::uint32_t cp) {
  // Leaves out C0 controls other than tab, DEL, C1 controls, surrogates, the line and paragraph
  // separators, the byte order mark, and U+FFFE and U+FFFF. The line feed is not in this set;
  // callers handle it.
  return cp == '\t' || (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xD7FF && cp != 0x2028 && cp != 0x2029) ||
         (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || cp >= 0x10000;
}

bool blockPrintable(std::string_view text) {
  // Printable ASCII bytes skip decoding; every other character is decoded and checked. A line feed
  // is allowed here because a block scalar holds line breaks as they are, but a carriage return is
  // not.
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    std::size_t len = yaml_detail::decodeUtf8(text, i, cp);
    if (cp != '\n' && !printableForBlock(cp)) return false;
    i += len;
  }
  return true;
}

// The characters the plain-text check below looks at more closely.
constexpr auto kPlainSpecial = [] {
  // Built at compile time, so the scan below needs one table lookup per byte to skip ordinary
  // characters.
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view(":#,[]{}")) t[c] = true;
  return t;
}();

// `printable`: the text is known to be printable ASCII already.
bool plainSafe(std::string_view t, bool flow, bool printable) {
  // Empty text cannot be plain, since it would read as null or nothing.
  if (t.empty()) return false;
  std::uint32_t cp = 0;
  // The character check runs only when the caller has not already shown the text to be printable
  // ASCII. Tabs are refused even where they would be legal.
  for (std::size_t i = 0; i < t.size() && !printable;) {
    std::size_t len = yaml_detail::decodeUtf8(t, i, cp);
    if (cp == '\t' || !printableForBlock(cp)) return false;
    i += len;
  }
  // Leading or trailing blanks would be trimmed by a reader.
  if (isBlank(t.front()) || isBlank(t.back())) return false;
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  // Of the indicators, only "-", "?" and ":" may start plain text, and only when a non-blank
  // character follows. In flow context that character must also not be a flow indicator. So "-x"
  // stays plain, while "- x" and "-" are quoted.
  if (kIndicators.find(t[0]) != std::string_view::npos) {
    bool ok = (t[0] == '-' || t[0] == '?' || t[0] == ':') && t.size() > 1 && !isBlank(t[1]) &&
              !(flow && isFlowIndicator(t[1]));
    if (!ok) return false;
  }
  if (t.size() >= 3 && (t[0] == '-' || t[0] == '.') && t[1] == t[0] && t[2] == t[0]) return false;  // "---", "..."
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (!kPlainSpecial[static_cast<unsigned char>(c)]) continue;
    // ": " or a final ":" would start a mapping value; in flow context ":," or ":]" would too.
    // "a:b" stays plain.
    if (c == ':' && (i + 1 == t.size() || isBlank(t[i + 1]) || (flow && isFlowIndicator(t[i + 1]))))
      return false;
    // " #" would start a comment, while "a#b" stays plain.
    if (c == '#' && i > 0 && isBlank(t[i - 1])) return false;
    if (flow && isFlowIndicator(c)) return false;
  }
  return true;
}

enum class Form { Plain, Single, Double, Literal, Folded };

// The form to write and whether the node's tag must be written in front of it.
struct ScalarChoice {
  Form form = Form::Plain;
  bool writeTag = false;
};

// A scalar written as nothing at all. Tags "!!str" and "!" are excluded so such a text is quoted
// as "" instead.
bool emptyPlain(const YamlNode& n) {
  return n.kind == YamlKind::Scalar && n.text.empty() &&
         (n.style == YamlStyle::None || n.style == YamlStyle::Plain || n.style == YamlStyle::Flow) &&
         n.tag != "!!str" && n.tag != "!";
}

// Printable ASCII only (no tab, no line break): valid UTF-8 that every form can hold,
// which most texts are; the character checks are then left out.
bool printableAscii(std::string_view t) {
  // Tab, line feed and every byte of 0x7F or above fall outside 0x20..0x7E and make this false.
  for (char c : t)
    if (c < 0x20 || c > 0x7E) return false;  // char may be signed: bytes past ASCII are < 0 there
  return true;
}

// flow and key rule out the block forms, which need lines of their own. Invalid UTF-8 is refused
// before any form is chosen.
ScalarChoice chooseScalar(const YamlNode& n, bool flow, bool key) {
  const std::string& t = n.text;
  const bool simple = printableAscii(t);
  if (!simple && !yaml_detail::validUtf8(t)) throw WriteError{"标量不是合法的 UTF-8 文本"};
  // Only non-ASCII texts can hold a line feed, so the search is skipped for simple ones.
  const bool multiLine = !simple && t.find('\n') != std::string::npos;
  auto blockOK = [&] {
    return !flow && !key && (simple || (blockPrintable(t) && t.find('\r') == std::string::npos));
  };
  ScalarChoice c;
  switch (n.style) {
    case YamlStyle::Literal:
      c.form = blockOK() ? Form::Literal : Form::Double;
      break;
    case YamlStyle::Folded:
      c.form = blockOK() ? Form::Folded : Form::Double;
      break;
    case YamlStyle::SingleQuoted:
      // Single quotes are used only for one-line text: singleQuoted copies characters as they are,
      // and a line break there would be folded on reading.
      c.form = (!multiLine && (simple || blockPrintable(t))) ? Form::Single : Form::Double;
      break;
    case YamlStyle::DoubleQuoted:
      c.form = Form::Double;
      break;
    default:
      // Plain, flow and unset styles all get the narrowest form that still reads back the same.
      if (emptyPlain(n)) {
        c.form = Form::Plain;
      } else if (multiLine) {
        c.form = blockOK() ? Form::Literal : Form::Double;
      } else if (!plainSafe(t, flow, simple)) {
        c.form = Form::Double;
      } else if (n.tag == "!!str" && looksLikeOtherType(t)) {
        c.form = Form::Double;
      } else {
        c.form = Form::Plain;
      }
  }
  // An untagged node never gets a tag, whatever the form.
  if (n.tag.empty()) {
    c.writeTag = false;
  } else if (c.form == Form::Plain) {
    // A plain scalar carries its tag only if a reader would resolve something else. "123" tagged
    // "!!int" is written bare; tagged "!!float" it becomes "!!float 123".
    c.writeTag = n.tag != coreTagView(t);
  } else {
    // Quoted and block forms resolve to "!!str", so only other tags are written.
    c.writeTag = n.tag != "!!str";
  }
  return c;
}

// Percent-encodes each byte outside the allowed tag characters; a space becomes "%20" and the
// UTF-8 byte 0xC3 becomes "%C3". Verbatim tags also keep ",[]!" because the closing ">" ends them.
std::string escapeTagPart(std::string_view s, bool verbatim) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              std::string_view("-#;/?:@&=+$_.~*'()").find(c) != std::string_view::npos ||
              (verbatim && std::string_view(",[]!").find(c) != std::string_view::npos);
    if (ok) {
      out += c;
    } else {
      unsigned char u = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// "!" stays the non-specific tag, "!!x" uses the secondary handle, and "!x" uses the primary
// handle. Anything else is written verbatim, so "x:y" becomes "!<x:y>".
std::string tagText(const std::string& tag) {
  if (tag == "!") return "!";
  if (tag.size() > 2 && tag.compare(0, 2, "!!") == 0) return "!!" + escapeTagPart(tag.substr(2), false);
  if (tag.size() > 1 && tag[0] == '!') return "!" + escapeTagPart(tag.substr(1), false);
  return "!<" + escapeTagPart(tag, true) + ">";
}

// An untagged collection, or one tagged with its own kind's core tag, needs no tag written.
bool collectionTagImplied(const YamlNode& n) {
  return n.tag.empty() || (n.kind == YamlKind::Mapping && n.tag == "!!map") ||
         (n.kind == YamlKind::Sequence && n.tag == "!!seq");
}

void doubleQuoted(std::string& out, std::string_view t) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '"';
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t run = i;
    while (run < t.size() && t[run] >= 0x20 && t[run] < 0x7F && t[run] != '"' && t[run] != '\\') ++run;
    if (run > i) {  // plain ASCII goes as it is
      out.append(t.substr(i, run - i));
      i = run;
      continue;
    }
    std::size_t len = yaml_detail::decodeUtf8(t, i, cp);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      case 0x85: out += "\\N"; break;
      case 0x2028: out += "\\L"; break;
      case 0x2029: out += "\\P"; break;
      default:
        // Every code point here is below 0xA0, so two hex digits hold it: 0x01 becomes "\x01" and
        // 0x9F becomes "\x9F".
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
          out += "\\x";
          out += kHex[cp >> 4];
          out += kHex[cp & 15];
        } else if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
          out += "\\u";
          for (int s = 12; s >= 0; s -= 4) out += kHex[(cp >> s) & 15];
        } else {
          out.append(t.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

void singleQuoted(std::string& out, std::string_view t) {
  out += '\'';
  for (std::size_t i = 0;;) {
    // Each quote is copied together with the text before it, then doubled, so "it's" becomes
    // 'it''s'.
    std::size_t quote = t.find('\'', i);
    if (quote == std::string_view::npos) {
      out.append(t.substr(i));
      break;
    }
    out.append(t.substr(i, quote + 1 - i));
    out += '\'';
    i = quote + 1;
  }
  out += '\'';
}

// Always yields at least one element: "" gives {""}, and "a\n" gives {"a", ""} because a final
// line feed leaves an empty last line.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t i = 0;
  for (;;) {
    std::size_t end = s.find('\n', i);
    if (end == std::string_view::npos) {
      lines.push_back(s.substr(i));
      return lines;
    }
    lines.push_back(s.substr(i, end - i));
    i = end + 1;
  }
}

std::string commentText(std::string_view line) {
  // Lines already starting with "#" are kept as they are; others get "# ".
  if (line.empty() || line[0] == '#') return std::string(line);
  return "# " + std::string(line);
}

// Root writes with no leading space. MapValue follows "key:". Compact follows "-", "?" or ":",
// where a block collection may start on the same line.
enum class Ctx { Root, MapValue, Compact };

// Output builds up in out, in document order. anchors_ must be filled in that same order, because
// resolved decides at each alias from the anchors written before it. root is the entry point.
class Writer {
 public:
  std::string out;

  void document(const YamlNode& doc) {
    comments(doc.headComment, 0);
    // Only the first content node is written.
    if (!doc.content.empty()) root(*doc.content[0]);
    // A document's line comment has no line to trail, so it goes on lines of its own.
    if (!doc.lineComment.empty()) comments(doc.lineComment, 0);
    comments(doc.footComment, 0);
  }

  void root(const YamlNode& n) {
    if (n.kind == YamlKind::Document) {
      document(n);
      return;
    }
    heads(n.headComment, false, 0);
    if (isBlockCollection(n)) {
      // A top-level block collection puts its anchor and tag on a line of their own, with its line
      // comment after them. Its entries then start at column 0.
      std::string p = props(n, !collectionTagImplied(n));
      if (!p.empty()) out += p + lineCommentSuffix(n.lineComment, {}) + "\n";
      else if (!n.lineComment.empty()) comments(n.lineComment, 0);
      if (n.kind == YamlKind::Mapping) mapping(n, 0, false);
      else sequence(n, 0, false);
    } else {
      value(n, 0, Ctx::Root, {});
      // Block collections write their own foot comment, so only scalars and flow nodes need it
      // here.
      comments(n.footComment, 0);
    }
  }

 private:
  // Shared nesting counter. value, flowText, mapping and sequence each add one, so a nested block
  // collection costs two counts.
  int depth_ = 0;
  // Each anchor name written so far, with the node it now stands for: a later anchor
  // of the same name takes the name over, as it does for a reader.
  std::map<std::string, const YamlNode*> anchors_;

  struct DepthGuard {
    int& d;
    explicit DepthGuard(int& depth) : d(depth) {
      // Limits recursion on deep or cyclic trees.
      if (++d > 400) throw WriteError{"节点嵌套过深"};
    }
    ~DepthGuard() { --d; }
  };

  // Empty lines inside comment text become blank lines rather than "#" lines.
  void comments(const std::string& text, int indent) {
    if (text.empty()) return;
    for (std::string_view line : splitLines(text)) {
      if (line.empty()) {
        blankLine();
      } else {
        out.append(static_cast<std::size_t>(indent), ' ');
        out += commentText(line);
        out += '\n';
      }
    }
  }

  // Block collections write their own foot comment after their last entry.
  void footOf(const YamlNode& n, int indent) {
    if (!isBlockCollection(n)) comments(n.footComment, indent);
  }

  void blankLine() {
    // Never a blank line at the very start, and never two in a row: a blank line is added only if
    // out does not already end in "\n\n".
    if (out.empty() || (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0)) return;
    out += '\n';
  }

  void heads(const std::string& head, bool blank, int indent) {
    if (blank) blankLine();
    comments(head, indent);
  }

  // Joins both comments into one trailing text, putting every line on the same output line. a =
  // "x" and b = "y\nz" give " # x # y # z".
  static std::string lineCommentSuffix(const std::string& a, const std::string& b) {
    std::string s;
    for (const std::string* c : {&a, &b}) {
      if (c->empty()) continue;
      for (std::string_view line : splitLines(*c)) {
        if (line.empty()) continue;
        s += ' ';
        s += commentText(line);
      }
    }
    return s;
  }

  static bool isBlockCollection(const YamlNode& n) {
    // Empty collections are always written as {} or []. Flow style is kept only when the whole
    // subtree can be written in flow.
    return (n.kind == YamlKind::Mapping || n.kind == YamlKind::Sequence) && !n.content.empty() &&
           !(n.style == YamlStyle::Flow && flowWritable(n));
  }

  // Block collections whose first entry can share the line of a "- ", "? " or ": ".
  static bool compactable(const YamlNode& n) {
    // An anchor, a written tag or a line comment would have to sit on the indicator's line, so
    // such a collection starts on the next line.
    return isBlockCollection(n) && n.anchor.empty() && collectionTagImplied(n) && n.lineComment.empty();
  }

  // Head comments that must come before the line on which a compact collection starts.
  static void hoist(const YamlNode& n, bool& blank, std::string& head) {
    // For example, with a sequence item that is a mapping whose first key has a head comment "c",
    // the output is "# c" above "- key: v", not a comment after "- ". Blank-line flags are carried
    // up the same way.
    if (!compactable(n)) return;
    const YamlNode& first = *n.content[0];
    blank = blank || first.blankLineBefore;
    auto add = [&](const std::string& h) {
      if (h.empty()) return;
      if (!head.empty()) head += '\n';
      head += h;
    };
    add(first.headComment);
    if (n.kind == YamlKind::Mapping) {
      // A complex key's value starts on its own ":" line and keeps its comments there.
      if (implicitKeyOK(first)) add(n.content[1]->headComment);
      else hoist(first, blank, head);
    } else {
      hoist(first, blank, head);
    }
  }

  // Blanks, line breaks, flow indicators and invalid UTF-8 would end or break the name in the
  // output. Empty names pass because callers check for them.
  static void checkAnchor(const std::string& a) {
    if (a.empty()) return;
    for (char c : a)
      if (isBlank(c) || c == '\n' || c == '\r' || isFlowIndicator(c)) throw WriteError{"锚点名称无效：" + a};
    if (!yaml_detail::validUtf8(a)) throw WriteError{"锚点名称无效"};
  }

  std::string props(const YamlNode& n, bool withTag) {
    std::string p;
    if (!n.anchor.empty()) {
      checkAnchor(n.anchor);
      p = "&" + n.anchor;
      // The anchor is registered only when it is written, so aliases before it cannot use it. A
      // later node of the same name replaces the entry.
      anchors_[n.anchor] = &n;
    }
    if (withTag && !n.tag.empty()) {
      if (!p.empty()) p += ' ';
      p += tagText(n.tag);
    }
    return p;
  }

  static bool flowWritable(const YamlNode& n) {
    // Scalars and aliases can always go in flow. Collections are checked over their whole subtree.
    if (n.kind != YamlKind::Mapping && n.kind != YamlKind::Sequence) return true;
    for (std::size_t k = 0; k < n.content.size(); ++k) {
      const YamlNode& c = *n.content[k];
      // Flow text has nowhere to put comments.
      if (!c.headComment.empty() || !c.lineComment.empty() || !c.footComment.empty()) return false;
      bool keyPos = n.kind == YamlKind::Mapping && k % 2 == 0;
      bool valuePos = n.kind == YamlKind::Mapping && k % 2 == 1;
      // An empty untagged key or item would write nothing between the commas.
      if (!valuePos && emptyPlain(c) && c.anchor.empty() && c.tag.empty()) return false;
      // Long keys cannot be implicit, and flow keys here are always implicit.
      if (keyPos && c.kind == YamlKind::Scalar && c.text.size() > 1000) return false;
      if (!flowWritable(c)) return false;
    }
    return true;
  }

  // Decides between "key:" and the "?" form. Collections, empty texts and keys over 1000 bytes
  // take "?". chooseScalar also refuses invalid UTF-8 keys here.
  static bool implicitKeyOK(const YamlNode& k) {
    if (k.kind == YamlKind::Alias) return true;
    if (k.kind != YamlKind::Scalar) return false;
    if (k.text.empty()) return false;
    if (k.text.size() > 1000) return false;
    ScalarChoice c = chooseScalar(k, false, true);
    return c.form != Form::Literal && c.form != Form::Folded;
  }

  // Appends the scalar on one line, its anchor and tag first.
  void inlineScalar(std::string& to, const YamlNode& n, bool flow, bool key) {
    ScalarChoice c = chooseScalar(n, flow, key);
    std::string p = props(n, c.writeTag);
    to += p;
    // Anchored empty plain text is written as "&a" alone, with no trailing space.
    if (!p.empty() && !(c.form == Form::Plain && n.text.empty())) to += ' ';
    switch (c.form) {
      case Form::Plain: to += n.text; break;
      case Form::Single: singleQuoted(to, n.text); break;
      default: doubleQuoted(to, n.text); break;
    }
  }

  // Appends the node in flow style.
  void flowText(std::string& s, const YamlNode& node) {
    DepthGuard guard(depth_);
    // An alias whose anchor cannot be used here is replaced by the anchored node itself.
    const YamlNode& n = resolved(node);
    switch (n.kind) {
      case YamlKind::Alias:
        checkAlias(n);
        s += '*';
        s += n.text;
        return;
      case YamlKind::Scalar:
        inlineScalar(s, n, true, false);
        return;
      case YamlKind::Sequence: {
        std::string p = props(n, !collectionTagImplied(n));
        s += p;
        if (!p.empty()) s += ' ';
        s += '[';
        for (std::size_t k = 0; k < n.content.size(); ++k) {
          if (k) s += ", ";
          flowText(s, *n.content[k]);
        }
        s += ']';
        return;
      }
      case YamlKind::Mapping: {
        std::string p = props(n, !collectionTagImplied(n));
        s += p;
        if (!p.empty()) s += ' ';
        s += '{';
        for (std::size_t k = 0; k + 1 < n.content.size(); k += 2) {
          if (k) s += ", ";
          const YamlNode& key = *n.content[k];
          const YamlNode& val = *n.content[k + 1];
          flowText(s, key);
          bool noValue = emptyPlain(val) && val.anchor.empty() && val.tag.empty();
          if (noValue) continue;
          // The space keeps the ":" from being read as part of the alias name.
          if (key.kind == YamlKind::Alias) s += ' ';
          s += ": ";
          flowText(s, val);
        }
        s += '}';
        return;
      }
      case YamlKind::Document:
        break;
    }
    // A Document node nested inside a tree cannot be written.
    throw WriteError{"文档节点不能出现在节点内部"};
  }

  static void checkAlias(const YamlNode& n) {
    if (n.text.empty()) throw WriteError{"别名缺少名称"};
    checkAnchor(n.text);
  }

  // An alias is written as such only where its name, at that point of the text, stands
  // for the very node it pointed at when read. Otherwise (the anchored node was removed,
  // moved behind it, or another node of the same name now comes between) the text
  // would make it point elsewhere or nowhere: the anchored node is written in its place.
  const YamlNode& resolved(const YamlNode& n) {
    // For example, alias *a read as pointing at X is written "*a" while anchors_["a"] is &X. If X
    // has not been written yet, X is written here in full, and its anchor is registered as it is
    // written. An alias with no target is kept as is whenever its name is bound.
    if (n.kind != YamlKind::Alias) return n;
    auto bound = anchors_.find(n.text);
    const YamlNodePtr& target = n.aliasTarget;
    if (bound != anchors_.end() && (!target || bound->second == target.get())) return n;
    // No target and no bound name: nothing can be written.
    if (!target) throw WriteError{"别名 *" + n.text + " 指向的锚点已不存在"};
    if (target->kind == YamlKind::Alias || target->kind == YamlKind::Document)
      throw WriteError{"别名 *" + n.text + " 指向的节点无效"};
    // The target's anchor no longer has this name, so writing the target would not bind the
    // alias's name.
    if (target->anchor != n.text) throw WriteError{"别名 *" + n.text + " 指向的锚点已改名"};
    return *target;
  }

  // The body goes two spaces deeper than `indent`; `parentIndent` is the indentation
  // a reader counts an indentation indicator from (-1 at the top level).
  void blockScalar(const YamlNode& n, const ScalarChoice& c, int indent, int parentIndent,
                   const std::string& comment) {
    // Trailing line feeds are counted apart from the content; they decide the chomping indicator.
    std::string_view t = n.text;
    std::size_t trailing = 0;
    while (trailing < t.size() && t[t.size() - 1 - trailing] == '\n') ++trailing;
    std::string_view content = t.substr(0, t.size() - trailing);
    std::vector<std::string_view> lines;
    if (!content.empty()) lines = splitLines(content);
    std::string header = c.form == Form::Literal ? "|" : ">";
    for (std::string_view line : lines) {
      if (line.empty()) continue;
      // A first line that starts with white space would be taken for indentation: a
      // space deepens it, a tab is refused by libyaml-based readers.
      if (line[0] == ' ' || line[0] == '\t') header += std::to_string(indent + 2 - parentIndent);
      break;
    }
    std::size_t emptyTail;  // empty lines after the last content line
    // "a" gives "|-", "a\n" gives a bare "|" (clip), and "a\n\n\n" gives "|+" with two empty lines
    // after. All-newline text "\n\n" gives "|+" with two empty lines.
    if (content.empty()) {
      header += trailing == 0 ? "-" : "+";
      emptyTail = trailing;
    } else if (trailing == 0) {
      header += '-';
      emptyTail = 0;
    } else if (trailing == 1) {
      emptyTail = 0;
    } else {
      header += '+';
      emptyTail = trailing - 1;
    }
    out += header + comment + "\n";
    // Empty lines are written without padding.
    std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    auto writeLine = [&](std::string_view line) {
      if (!line.empty()) {
        out += pad;
        out.append(line);
      }
      out += '\n';
    };
    if (c.form == Form::Literal) {
      for (std::string_view line : lines) writeLine(line);
    } else {
      // Folding joins adjacent text lines with a space, so every line feed between two
      // such lines needs one more empty line; lines starting with white space are not folded.
      bool prevText = false;  // previous non-empty line is foldable text
      std::size_t pendingEmpty = 0;
      bool seenText = false;
      for (std::string_view line : lines) {
        if (line.empty()) {
          ++pendingEmpty;
          continue;
        }
        bool text = !isBlank(line[0]);
        if (seenText) {
          // "a\nb" is written as "a", an empty line, "b". "a\n\nb" gets two empty lines.
          std::size_t empties = (prevText && text) ? pendingEmpty + 1 : pendingEmpty;
          for (std::size_t k = 0; k < empties; ++k) out += '\n';
        } else {
          // Empty lines before the first text line are never folded, so they are written as they
          // are.
          for (std::size_t k = 0; k < pendingEmpty; ++k) out += '\n';
        }
        pendingEmpty = 0;
        writeLine(line);
        prevText = text;
        seenText = true;
      }
      for (std::size_t k = 0; k < pendingEmpty; ++k) out += '\n';
    }
    // Keep chomping needs these lines after the final line break to restore the extra line feeds.
    for (std::size_t k = 0; k < emptyTail; ++k) out += '\n';
  }

  // Writes `n` after "key:", "-", "?", ":" or at the start of the document, up to and
  // including the line feed that ends it.
  void value(const YamlNode& node, int indent, Ctx ctx, const std::string& extraComment) {
    // Each case writes the node and ends with its own line feed, so callers write nothing after
    // it.
    DepthGuard guard(depth_);
    const YamlNode& n = resolved(node);
    // The key's line comment, passed as extraComment, shares the value's line.
    std::string comment = lineCommentSuffix(extraComment, n.lineComment);
    std::string_view lead = ctx == Ctx::Root ? "" : " ";
    switch (n.kind) {
      case YamlKind::Alias:
        checkAlias(n);
        out += lead;
        out += '*';
        out += n.text;
        out += comment;
        out += '\n';
        return;
      case YamlKind::Scalar: {
        ScalarChoice c = chooseScalar(n, false, false);
        if (c.form == Form::Literal || c.form == Form::Folded) {
          std::string p = props(n, c.writeTag);
          out += lead;
          if (!p.empty()) out += p + " ";
          // The root's parent indentation is -1 for the indentation indicator.
          blockScalar(n, c, indent, ctx == Ctx::Root ? -1 : indent, comment);
        } else {
          std::size_t before = out.size();
          out += lead;
          std::size_t at = out.size();
          inlineScalar(out, n, false, false);
          // An empty untagged plain value leaves "key:" with no trailing space.
          if (out.size() == at) out.resize(before);  // nothing to write: no space either
          out += comment;
          out += '\n';
        }
        return;
      }
      case YamlKind::Mapping:
      case YamlKind::Sequence: {
        std::string p = props(n, !collectionTagImplied(n));
        if (n.content.empty()) {
          out += lead;
          if (!p.empty()) {
            out += p;
            out += ' ';
          }
          out += n.kind == YamlKind::Mapping ? "{}" : "[]";
          out += comment;
          out += '\n';
          return;
        }
        if (!isBlockCollection(n)) {
          out += lead;
          flowText(out, n);
          out += comment;
          out += '\n';
          return;
        }
        // The first entry shares the "- ", "? " or ": " line. indent + 2 lines the later entries
        // up under it.
        if (ctx == Ctx::Compact && compactable(n)) {
          out += ' ';
          if (n.kind == YamlKind::Mapping) mapping(n, indent + 2, true);
          else sequence(n, indent + 2, true);
          return;
        }
        // Otherwise any anchor and tag stay on the indicator's line, and the entries start at
        // indent + 2 on the next line.
        if (!p.empty()) {
          out += lead;
          out += p;
        }
        out += comment;
        out += '\n';
        if (n.kind == YamlKind::Mapping) mapping(n, indent + 2, false);
        else sequence(n, indent + 2, false);
        return;
      }
      case YamlKind::Document:
        break;
    }
    throw WriteError{"文档节点不能出现在节点内部"};
  }

  void mapping(const YamlNode& m, int indent, bool inlineFirst) {
    DepthGuard guard(depth_);
    // Keys and values alternate, so an odd count leaves a key without a value.
    if (m.content.size() % 2 != 0) throw WriteError{"映射的键和值不成对"};
    for (std::size_t k = 0; k < m.content.size(); k += 2) {
      // Keys are resolved here to decide implicitness; values are resolved inside value.
      const YamlNode& key = resolved(*m.content[k]);
      const YamlNode& val = *m.content[k + 1];
      bool implicit = implicitKeyOK(key);
      // The first entry of a compact collection already follows its parent's indicator, and its
      // head comments were hoisted above that line.
      if (!(k == 0 && inlineFirst)) {
        bool blank = key.blankLineBefore;
        std::string head = key.headComment;
        // The value of an implicit key shares the key's line, so its head comment goes above that
        // line too.
        if (implicit && !val.headComment.empty()) {
          if (!head.empty()) head += '\n';
          head += val.headComment;
        }
        if (!implicit) hoist(key, blank, head);
        heads(head, blank, indent);
        out.append(static_cast<std::size_t>(indent), ' ');
      }
      if (implicit) {
        if (key.kind == YamlKind::Alias) {
          checkAlias(key);
          out += "*" + key.text + " :";
        } else {
          inlineScalar(out, key, false, true);
          out += ':';
        }
        value(val, indent, Ctx::MapValue, key.lineComment);
      } else {
        // Complex keys are written as "? key" with ": value" on a line of its own.
        out += "?";
        value(key, indent, Ctx::Compact, {});
        bool blank = false;
        std::string head = val.headComment;
        hoist(val, blank, head);
        heads(head, false, indent);
        out.append(static_cast<std::size_t>(indent), ' ');
        out += ":";
        value(val, indent, Ctx::Compact, {});
      }
      // Foot comments of scalars and flow nodes follow the whole pair.
      footOf(key, indent);
      footOf(val, indent);
    }
    comments(m.footComment, indent);
  }

  void sequence(const YamlNode& s, int indent, bool inlineFirst) {
    DepthGuard guard(depth_);
    for (std::size_t k = 0; k < s.content.size(); ++k) {
      // Each item is resolved before its comments and blank line are read, so a replaced alias
      // uses the target's comments.
      const YamlNode& item = resolved(*s.content[k]);
      if (!(k == 0 && inlineFirst)) {
        bool blank = item.blankLineBefore;
        std::string head = item.headComment;
        hoist(item, blank, head);
        heads(head, blank, indent);
        out.append(static_cast<std::size_t>(indent), ' ');
      }
      out += "-";
      value(item, indent, Ctx::Compact, {});
      footOf(item, indent);
    }
    comments(s.footComment, indent);
  }
};

}  // namespace

namespace {

// A fresh Writer for each document, so anchor bindings never carry from one document into the
// next.
Result<std::string> renderOne(const YamlNode& node) {
  try {
    Writer w;
    w.root(node);
    return std::move(w.out);
  } catch (const WriteError& e) {
    return Error{"无法写出 YAML：" + e.message};
  }
}

Result<std::string> renderDocuments(const std::vector<const YamlNode*>& documents) {
  std::string out;
  for (std::size_t k = 0; k < documents.size(); ++k) {
    auto text = renderOne(*documents[k]);
    if (!text.ok()) return text.error();
    const YamlNode& d = *documents[k];
    bool empty = d.kind == YamlKind::Document && d.content.empty();
    // "---" goes between documents. It also goes before an empty first document, which would
    // otherwise write nothing. The first failing document stops the whole output.
    if (k > 0 || empty) out += "---\n";
    out += *text;
  }
  return out;
}

}  // namespace

Result<std::string> renderYAML(const YamlNode& node) {
  // A non-document node, or a document read alone, is written by itself.
  if (node.kind != YamlKind::Document || (node.documentsBefore.empty() && node.documentsAfter.empty()))
    return renderOne(node);
  // A document read from a file of several: the file is written whole, the others as
  // they were read.
  std::vector<const YamlNode*> all;
  for (const auto& d : node.documentsBefore) all.push_back(d.get());
  all.push_back(&node);
  for (const auto& d : node.documentsAfter) all.push_back(d.get());
  return renderDocuments(all);
}

// Writes each given document in order, with the same separators and error handling as renderYAML's
// multi-document path.
Result<std::string> renderYAMLStream(const std::vector<YamlNodePtr>& documents) {
  std::vector<const YamlNode*> all;
  for (const auto& d : documents) all.push_back(d.get());
  return renderDocuments(all);
}

}  // namespace orvel
