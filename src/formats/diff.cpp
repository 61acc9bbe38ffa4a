#include "formats/diff.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/json.h"
#include "formats/toml.h"
#include "formats/utf8.h"

namespace orvel {

namespace {

struct Line {
  std::string_view text;  // without the line feed
  bool newline;           // whether a line feed ended it
};

std::vector<Line> splitLines(const std::string& s) {
  std::vector<Line> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back({std::string_view(s).substr(start), false});
      break;
    }
    out.push_back({std::string_view(s).substr(start, nl - start), true});
    start = nl + 1;
  }
  return out;
}

enum class Op : char { Keep = ' ', Del = '-', Add = '+' };

struct Edit {
  Op op;
  int a;  // index into the old lines (Keep, Del)
  int b;  // index into the new lines (Keep, Add)
};

// Past this many differing lines the shortest edit script costs too much memory and
// time; the differing middle is then shown as removed, then added, which is still a
// correct diff.
constexpr int kMaxEditDistance = 1000;

// Myers' greedy shortest edit script over interned lines; a..b are already trimmed
// of their common prefix and suffix.
bool myers(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::vector<Edit>& out,
           int aOff, int bOff) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max = std::min(n + m, kMaxEditDistance);
  const int off = max + 1;
  std::vector<int> v(2 * max + 3, 0);
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= max && found < 0; ++d) {
    trace.emplace_back(v.begin() + (off - d - 1 < 0 ? 0 : off - d - 1),
                       v.begin() + std::min<int>(static_cast<int>(v.size()), off + d + 2));
    for (int k = -d; k <= d; k += 2) {
      int x;
      if (k == -d || (k != d && v[off + k - 1] < v[off + k + 1]))
        x = v[off + k + 1];
      else
        x = v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Walk back through the saved frontiers. trace[d] holds v before step d, shifted so
  // that index 0 is diagonal -d-1.
  std::vector<Edit> rev;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& pv = trace[d];
    auto at = [&](int k) { return pv[k + d + 1]; };
    int k = x - y;
    int prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    int prevX = at(prevK);
    int prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      --x, --y;
      rev.push_back({Op::Keep, aOff + x, bOff + y});
    }
    if (x == prevX) {
      --y;
      rev.push_back({Op::Add, -1, bOff + y});
    } else {
      --x;
      rev.push_back({Op::Del, aOff + x, -1});
    }
  }
  while (x > 0 && y > 0) {
    --x, --y;
    rev.push_back({Op::Keep, aOff + x, bOff + y});
  }
  out.insert(out.end(), rev.rbegin(), rev.rend());
  return true;
}

std::vector<Edit> editScript(const std::vector<Line>& a, const std::vector<Line>& b) {
  // Intern each line with its ending, so comparisons are integer compares.
  std::unordered_map<std::string, uint32_t> ids;
  auto idOf = [&](const Line& l) {
    std::string key(l.text);
    if (l.newline) key += '\n';
    return ids.emplace(std::move(key), static_cast<uint32_t>(ids.size())).first->second;
  };
  std::vector<uint32_t> ia, ib;
  ia.reserve(a.size());
  ib.reserve(b.size());
  for (const auto& l : a) ia.push_back(idOf(l));
  for (const auto& l : b) ib.push_back(idOf(l));

  const int n = static_cast<int>(ia.size()), m = static_cast<int>(ib.size());
  int pre = 0;
  while (pre < n && pre < m && ia[pre] == ib[pre]) ++pre;
  int suf = 0;
  while (suf < n - pre && suf < m - pre && ia[n - 1 - suf] == ib[m - 1 - suf]) ++suf;

  std::vector<Edit> edits;
  for (int i = 0; i < pre; ++i) edits.push_back({Op::Keep, i, i});
  std::vector<uint32_t> midA(ia.begin() + pre, ia.end() - suf), midB(ib.begin() + pre, ib.end() - suf);
  if (!myers(midA, midB, edits, pre, pre)) {
    for (int i = pre; i < n - suf; ++i) edits.push_back({Op::Del, i, -1});
    for (int j = pre; j < m - suf; ++j) edits.push_back({Op::Add, -1, j});
  }
  for (int i = 0; i < suf; ++i) edits.push_back({Op::Keep, n - suf + i, m - suf + i});
  return edits;
}

void appendLine(std::string& out, char op, const Line& l) {
  out += op;
  std::string_view t = l.text;
  if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
  out.append(t);
  out += '\n';
  if (!l.newline) out += "\\ No newline at end of file\n";
}

std::string range(int start, int count) {
  // A hunk that holds no line of a side names the line before it.
  if (count == 0) return std::to_string(start) + ",0";
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(start + 1) + "," + std::to_string(count);
}

}  // namespace

std::vector<LineChange> lineChanges(const std::string& oldText, const std::string& newText) {
  const std::vector<Line> a = splitLines(oldText), b = splitLines(newText);
  std::vector<LineChange> out;
  int i = 0, j = 0;  // the next old and new line after the last kept one
  bool open = false;
  LineChange cur;
  for (const Edit& e : editScript(a, b)) {
    if (e.op == Op::Keep) {
      if (open) out.push_back(cur), open = false;
      i = e.a + 1, j = e.b + 1;
      continue;
    }
    if (!open) cur = {i, i, j, j}, open = true;
    if (e.op == Op::Del) cur.oldEnd = e.a + 1;
    else cur.newEnd = e.b + 1;
  }
  if (open) out.push_back(cur);
  return out;
}

std::string unifiedDiff(const std::string& oldText, const std::string& newText,
                        const std::string& oldLabel, const std::string& newLabel, int context) {
  if (oldText == newText) return "";
  std::vector<Line> a = splitLines(oldText), b = splitLines(newText);
  std::vector<Edit> edits = editScript(a, b);

  std::string out = "--- " + oldLabel + "\n+++ " + newLabel + "\n";
  const int total = static_cast<int>(edits.size());
  int i = 0;
  while (i < total) {
    while (i < total && edits[i].op == Op::Keep) ++i;
    if (i == total) break;
    // A hunk: from `context` lines before this change to `context` lines after the
    // last change that is at most 2*context kept lines further on.
    int start = std::max(0, i - context);
    int end = i;
    while (true) {
      while (end < total && edits[end].op != Op::Keep) ++end;
      int keep = end;
      while (keep < total && edits[keep].op == Op::Keep) ++keep;
      if (keep < total && keep - end <= 2 * context) {
        end = keep;
        continue;
      }
      end = std::min(total, end + context);
      break;
    }
    int aStart = -1, bStart = -1, aCount = 0, bCount = 0;
    for (int k = start; k < end; ++k) {
      const Edit& e = edits[k];
      if (e.op != Op::Add) {
        if (aStart < 0) aStart = e.a;
        ++aCount;
      }
      if (e.op != Op::Del) {
        if (bStart < 0) bStart = e.b;
        ++bCount;
      }
    }
    // An empty side starts after the lines of that side that come before the hunk.
    auto before = [&](bool oldSide) {
      int count = 0;
      for (int k = 0; k < start; ++k)
        if (oldSide ? edits[k].op != Op::Add : edits[k].op != Op::Del) ++count;
      return count;
    };
    if (aStart < 0) aStart = before(true);
    if (bStart < 0) bStart = before(false);
    out += "@@ -" + range(aStart, aCount) + " +" + range(bStart, bCount) + " @@\n";
    for (int k = start; k < end; ++k) {
      const Edit& e = edits[k];
      if (e.op == Op::Add)
        appendLine(out, '+', b[e.b]);
      else
        appendLine(out, static_cast<char>(e.op), a[e.a]);
    }
    i = end;
  }
  return out;
}

namespace {

bool isKeyChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
         c == '.';
}

// How a hidden value shows: its first four characters when it is long enough that
// they give little away (and they are plain), else nothing but the ellipsis.
std::string shownOf(std::string_view value) {
  if (value.size() <= 8) return "…";
  for (size_t i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c < 0x21 || c > 0x7e || c == '\\' || c == '"' || c == '\'') return "…";
  }
  return std::string(value.substr(0, 4)) + "…";
}

// Replaces each occurrence of `form` that stands alone (no letter, digit, "_", "-" or
// "." right before or after it) with `shown`; a model id that merely starts with the
// key is left as it is. In a diff (`diff`) the mark at the start of a line is no part
// of the line's text.
std::string replaceBounded(const std::string& text, const std::string& form, const std::string& shown,
                           bool diff = false) {
  if (form.empty()) return text;
  std::string out;
  size_t pos = 0, from = 0;
  while (true) {
    size_t hit = text.find(form, from);
    if (hit == std::string::npos) break;
    size_t end = hit + form.size();
    bool alone = (hit == 0 || !isKeyChar(static_cast<unsigned char>(text[hit - 1])) ||
                  (diff && (hit == 1 || text[hit - 2] == '\n'))) &&
                 (end == text.size() || !isKeyChar(static_cast<unsigned char>(text[end])));
    if (!alone) {
      from = hit + 1;
      continue;
    }
    out.append(text, pos, hit - pos);
    out += shown;
    pos = from = end;
  }
  if (pos == 0) return text;
  out.append(text, pos, std::string::npos);
  return out;
}

bool containsBounded(std::string_view text, std::string_view form) {
  if (form.empty()) return false;
  for (size_t hit = text.find(form); hit != std::string_view::npos; hit = text.find(form, hit + 1)) {
    size_t end = hit + form.size();
    if ((hit == 0 || !isKeyChar(static_cast<unsigned char>(text[hit - 1]))) &&
        (end == text.size() || !isKeyChar(static_cast<unsigned char>(text[end]))))
      return true;
  }
  return false;
}

bool readHex(std::string_view s, size_t at, size_t digits, uint32_t& cp) {
  if (at + digits > s.size()) return false;
  cp = 0;
  for (size_t k = 0; k < digits; ++k) {
    char c = s[at + k];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    cp = cp * 16 + static_cast<uint32_t>(v);
  }
  return true;
}

// The text a quoted string stands for, under the escapes of JSON, TOML and YAML
// together (they never disagree on one that two of them share).
std::string unescapeQuoted(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size());
  if (quote == '\'') {
    for (size_t i = 0; i < s.size(); ++i) {
      out += s[i];
      if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
    }
    return out;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    uint32_t cp = 0;
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'a': out += '\a'; break;
      case 'v': out += '\v'; break;
      case 'e': out += '\x1b'; break;
      case '0': out += '\0'; break;
      case '_': appendUTF8(out, 0xA0); break;
      case 'N': appendUTF8(out, 0x85); break;
      case 'L': appendUTF8(out, 0x2028); break;
      case 'P': appendUTF8(out, 0x2029); break;
      case 'x':
        if (readHex(s, i + 1, 2, cp)) appendUTF8(out, cp), i += 2;
        break;
      case 'u':
        if (readHex(s, i + 1, 4, cp)) {
          i += 4;
          uint32_t lo = 0;
          if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < s.size() && s.substr(i + 1, 2) == "\\u" &&
              readHex(s, i + 3, 4, lo) && lo >= 0xDC00 && lo < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
          appendUTF8(out, cp);
        }
        break;
      case 'U':
        if (readHex(s, i + 1, 8, cp)) appendUTF8(out, cp), i += 8;
        break;
      default: out += e; break;  // \" \\ \/ \' and a space stand for themselves
    }
  }
  return out;
}

// Whether the text holds a word that a secret's name or a credential carries (key,
// token, secret, pass, pwd, auth, credential, bearer, basic, cookie, headers), in any case.
// Most lines of a configuration hold none and are passed over whole.
bool hasSecretWord(std::string_view s) {
  static const std::string_view words[] = {"key", "token", "secret", "pass", "pwd", "auth", "credential",
                                           "bearer", "basic", "cookie", "headers"};
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < s.size(); ++i) {
    char c = lower(s[i]);
    if (c != 'k' && c != 't' && c != 's' && c != 'p' && c != 'a' && c != 'c' && c != 'b' && c != 'h') continue;
    for (std::string_view w : words) {
      if (w[0] != c || s.size() - i < w.size()) continue;
      size_t k = 1;
      while (k < w.size() && lower(s[i + k]) == w[k]) ++k;
      if (k == w.size()) return true;
    }
  }
  return false;
}

// Whether a setting of this name holds a secret: names that end in key or token
// (apiKey, api_key, OPENAI_API_KEY, x-api-key, ANTHROPIC_AUTH_TOKEN, id_token) or
// name a secret, a password or an Authorization header. max_tokens does not.
bool secretName(std::string_view name) {
  if (!hasSecretWord(name)) return false;
  std::vector<std::string> words;
  std::string cur;
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool alnum = lower(c) || upper(c) || (c >= '0' && c <= '9');
    if (!alnum) {
      if (!cur.empty()) words.push_back(std::move(cur)), cur.clear();
      continue;
    }
    // A capital starts a word after a small letter (apiKey), or before one (APIKey).
    if (upper(c) && !cur.empty() &&
        (lower(name[i - 1]) || (upper(name[i - 1]) && i + 1 < name.size() && lower(name[i + 1]))))
      words.push_back(std::move(cur)), cur.clear();
    cur += upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  if (words.empty()) return false;
  static const std::set<std::string, std::less<>> secretWords{
      "secret", "secrets", "password", "passwd", "pwd", "passphrase", "authorization", "credential",
      "credentials", "apikey", "apikeys", "bearer", "cookie", "privatekey", "accesskey", "secretkey"};
  for (const auto& w : words)
    if (secretWords.count(w)) return true;
  const std::string& last = words.back();
  if (last == "key" || last == "keys" || last == "token" || last == "auth") return true;
  // A command that prints a credential (apiKeyHelper, proxyAuthHelper) may hold one
  // in its own text; custom headers (ANTHROPIC_CUSTOM_HEADERS) carry theirs as lines.
  static const std::set<std::string, std::less<>> helped{"key", "keys", "apikey", "token", "auth", "credential",
                                                         "credentials", "headers", "password", "secret"};
  if (last == "helper")
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
      if (helped.count(words[i])) return true;
  return last == "headers" && words.size() > 1 && words[words.size() - 2] == "custom";
}

bool allOf(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

// Values under a secret's name that are not secrets: a reference to an environment
// variable (${VAR}, $VAR, {env:VAR}, env:VAR, %VAR%, or the variable's own name in
// capitals), numbers, flags and nothing.
bool harmlessValue(std::string_view v) {
  auto ident = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  auto capital = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  auto number = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '+'; };
  if (v.empty()) return true;
  if (v.size() > 3 && v.substr(0, 2) == "${" && v.back() == '}') return allOf(v.substr(2, v.size() - 3), ident);
  if (v.size() > 1 && v[0] == '$') return allOf(v.substr(1), ident);
  if (v.size() > 6 && v.substr(0, 5) == "{env:" && v.back() == '}') return true;
  if (v.size() > 4 && v.substr(0, 4) == "env:") return allOf(v.substr(4), ident);
  if (v.size() > 2 && v[0] == '%' && v.back() == '%') return allOf(v.substr(1, v.size() - 2), ident);
  if (allOf(v, capital) && v.find('_') != std::string_view::npos && v[0] >= 'A' && v[0] <= 'Z') return true;
  if (allOf(v, number)) return true;
  static const std::set<std::string, std::less<>> words{"true", "false", "null", "~", "yes", "no", "on", "off",
                                                         "True", "False", "Null", "NULL", "TRUE", "FALSE"};
  return words.count(v) > 0;
}

// A string put back between its quotes for display, its quote, backslashes and
// control characters escaped.
std::string shownEscaped(const std::string& text, char quote) {
  std::string out;
  for (char c : text) {
    if (c == quote || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 0xf];
      out += hex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// A value that goes on over the following lines of the same side of the diff.
struct Continued {
  enum Kind { None, Block, Quote } kind = None;
  size_t indent = 0;   // Block: lines indented more than this belong to the value
  std::string close;   // Quote: what ends the value
};

struct Secrets {
  std::vector<std::string> plain;       // the secrets themselves, for strings read back
  std::vector<std::pair<std::string, std::string>> forms;  // as written -> as shown
  std::vector<std::string>* found = nullptr;  // named values met on the way, when collecting
};

// Where a quoted string that starts at `at` (the quote) ends: the index after its
// closing quote, or npos when the line ends first.
size_t quotedEnd(std::string_view s, size_t at, const std::string& close) {
  size_t i = at;
  while (i < s.size()) {
    if (close[0] == '"' && s[i] == '\\') {
      i += 2;
      continue;
    }
    if (s.compare(i, close.size(), close) == 0) {
      if (close == "'" && i + 1 < s.size() && s[i + 1] == '\'') {
        i += 2;
        continue;
      }
      return i + close.size();
    }
    ++i;
  }
  return std::string_view::npos;
}

// One line of a configuration file with every secret value hidden: values under a
// secret's name (JSON, TOML, YAML, env and header lines alike, in any quoting), and
// any quoted string that stands for a known secret however it is escaped.
std::string maskLine(std::string_view s, Continued& open, const Secrets& known) {
  std::string out;
  size_t i = 0;
  auto indentOf = [&]() {
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    return k;
  };
  if (open.kind == Continued::Block) {
    size_t ind = indentOf();
    if (ind == s.size()) return std::string(s);
    if (ind > open.indent) return std::string(s.substr(0, ind)) + "…";
    open = Continued{};
  } else if (open.kind == Continued::Quote) {
    size_t end = quotedEnd(s, 0, open.close);
    size_t ind = indentOf();
    if (end == std::string_view::npos) return ind == s.size() ? std::string(s) : std::string(s.substr(0, ind)) + "…";
    out = std::string(s.substr(0, ind)) + "…" + open.close;
    i = end;
    open = Continued{};
  }

  bool nameIsSecret = false;  // the name whose value comes next marks a secret
  size_t nameAt = 0;
  bool afterSep = false;
  int flow = 0;             // depth of { and [
  int secretList = -1;      // depth of a [ list that sits under a secret's name
  auto secretHere = [&]() { return (afterSep && nameIsSecret) || (secretList >= 0 && flow == secretList); };
  auto hide = [&](std::string_view raw, std::string_view value) {
    if (known.found && value.size() >= 8) known.found->emplace_back(raw);
    return shownOf(value);
  };

  while (i < s.size()) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      std::string close(s.compare(i, 3, std::string(3, c)) == 0 ? 3 : 1, c);
      size_t from = i + close.size();
      size_t end = quotedEnd(s, from, close);
      bool closed = end != std::string_view::npos;
      std::string_view raw = s.substr(from, (closed ? end - close.size() : s.size()) - from);
      std::string value = raw.find(c == '"' ? '\\' : '\'') == std::string_view::npos ? std::string(raw) : unescapeQuoted(raw, c);
      size_t after = closed ? end : s.size();
      size_t k = after;
      while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
      bool isName = closed && k < s.size() && (s[k] == ':' || s[k] == '=') && !afterSep;
      if (isName) {
        out.append(s.substr(i, k + 1 - i));
        nameIsSecret = secretName(value), nameAt = i, afterSep = true;
        i = k + 1;
        continue;
      }
      // An unfinished string under a secret's name is hidden over the lines it takes.
      bool named = secretHere() && (!closed || !harmlessValue(value));
      bool holds = false;
      for (size_t p = 0; p < known.plain.size() && !named && !holds; ++p) holds = containsBounded(value, known.plain[p]);
      out += close;
      if (named) {
        out += hide(raw, value);
        if (!closed) {
          open.kind = Continued::Quote;
          open.close = close;
          return out;
        }
      } else if (holds) {
        for (const auto& p : known.plain) value = replaceBounded(value, p, shownOf(p));
        out += shownEscaped(value, c);
      } else {
        out.append(raw);
      }
      if (closed) out += close;
      afterSep = false;
      i = after;
      continue;
    }
    if (c == '{' || c == '[') {
      if (c == '[' && afterSep && nameIsSecret) secretList = flow + 1;
      ++flow, afterSep = false, out += c, ++i;
      continue;
    }
    if (c == '}' || c == ']') {
      if (flow == secretList) secretList = -1;
      --flow, afterSep = false, out += c, ++i;
      continue;
    }
    if (c == ',') {
      afterSep = false, out += c, ++i;
      continue;
    }
    if (c == ' ' || c == '\t') {
      out += c, ++i;
      continue;
    }
    if (afterSep || (secretList >= 0 && flow == secretList)) {
      // A value without quotes: to the end of the line, a comment, or in braces the
      // next comma or closing bracket.
      size_t end = i;
      while (end < s.size()) {
        char d = s[end];
        if (d == '#' && end > i && (s[end - 1] == ' ' || s[end - 1] == '\t')) break;
        if (flow > 0 && (d == ',' || d == '}' || d == ']')) break;
        ++end;
      }
      size_t stop = end;
      while (stop > i && (s[stop - 1] == ' ' || s[stop - 1] == '\t')) --stop;
      std::string_view value = s.substr(i, stop - i);
      bool block = !value.empty() && (value[0] == '|' || value[0] == '>') &&
                   value.find_first_not_of("|>+-0123456789") == std::string_view::npos;
      if (secretHere() && block) {
        out.append(value);
        open.kind = Continued::Block;
        open.indent = nameAt;
      } else if (secretHere() && !harmlessValue(value)) {
        out += hide(value, value);
      } else {
        out.append(value);
      }
      out.append(s.substr(stop, end - stop));
      afterSep = false;
      i = end;
      continue;
    }
    // A bare word: a name when a separator follows it.
    size_t end = i;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != ':' && s[end] != '=' && s[end] != '"' &&
           s[end] != '\'' && s[end] != ',' && s[end] != '{' && s[end] != '}' && s[end] != '[' && s[end] != ']')
      ++end;
    if (end == i) {
      // A separator with no name before it.
      out += c, ++i;
      continue;
    }
    size_t k = end;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    if (k < s.size() && (s[k] == ':' || s[k] == '=') && !(k + 1 < s.size() && s[k + 1] == '=')) {
      nameIsSecret = secretName(s.substr(i, end - i)), nameAt = i, afterSep = true;
      out.append(s.substr(i, k + 1 - i));
      i = k + 1;
      continue;
    }
    out.append(s.substr(i, end - i));
    i = end;
  }
  return out;
}

// "Bearer <token>" and "Basic <credentials>" anywhere in a line.
std::string maskSchemes(const std::string& line) {
  if (line.find("earer ") == std::string::npos && line.find("EARER ") == std::string::npos &&
      line.find("asic ") == std::string::npos)
    return line;
  std::string out;
  size_t pos = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    for (std::string_view scheme : {"Bearer ", "bearer ", "BEARER ", "Basic ", "basic "}) {
      if (line.compare(i, scheme.size(), scheme) != 0) continue;
      if (i > 0 && isKeyChar(static_cast<unsigned char>(line[i - 1]))) continue;
      size_t start = i + scheme.size();
      while (start < line.size() && line[start] == ' ') ++start;
      size_t end = start;
      while (end < line.size() && (isKeyChar(static_cast<unsigned char>(line[end])) || line[end] == '~' ||
                                   line[end] == '+' || line[end] == '/' || line[end] == '=' || line[end] == '\\'))
        ++end;
      std::string_view token(line.data() + start, end - start);
      if (token.empty() || harmlessValue(token) || token == "…" || token.find("…") == 0) continue;
      out.append(line, pos, start - pos);
      out += shownOf(token);
      pos = i = end;
      break;
    }
  }
  if (pos == 0) return line;
  out.append(line, pos, std::string::npos);
  return out;
}

std::string maskDiffWith(const std::string& diff, const Secrets& known) {
  std::string out;
  out.reserve(diff.size());
  Continued oldSide, newSide;
  size_t start = 0;
  int lineNo = 0;
  while (start < diff.size()) {
    size_t nl = diff.find('\n', start);
    size_t stop = nl == std::string::npos ? diff.size() : nl;
    std::string_view line(diff.data() + start, stop - start);
    char op = line.empty() ? ' ' : line[0];
    bool head = lineNo < 2 && (line.rfind("--- ", 0) == 0 || line.rfind("+++ ", 0) == 0);
    if (head || op == '@' || op == '\\') {
      if (op == '@') oldSide = newSide = Continued{};
      out.append(line);
    } else {
      Continued& side = op == '+' ? newSide : op == '-' ? oldSide : (oldSide.kind != Continued::None ? oldSide : newSide);
      std::string_view content = line.substr(line.empty() ? 0 : 1);
      // A line with no secret's word, no escape and no value going on from above has
      // nothing to hide that the search for the key's own forms would not find.
      if (side.kind == Continued::None && content.find('\\') == std::string_view::npos && !hasSecretWord(content)) {
        if (op == ' ') oldSide = newSide = side;
        out.append(line);
        if (nl != std::string::npos) out += '\n';
        start = stop + 1;
        ++lineNo;
        continue;
      }
      std::string text = maskLine(content, side, known);
      if (op == ' ') oldSide = newSide = side;
      text = maskSchemes(text);
      if (!line.empty()) out += op;
      out += text;
    }
    if (nl != std::string::npos) out += '\n';
    start = stop + 1;
    ++lineNo;
  }
  return out;
}

}  // namespace

std::string maskSecret(const std::string& text, const std::string& secret) {
  if (secret.empty()) return text;
  std::string shown = secret.size() > 8 ? secret.substr(0, 4) + "…" : "…";
  // The secret as each format spells it inside a string: raw, JSON-escaped and
  // TOML-escaped (quotes stripped).
  std::vector<std::string> forms{secret};
  for (std::string q : {quoteJSON(secret), tomlQuote(secret)}) {
    if (q.size() >= 2) q = q.substr(1, q.size() - 2);
    if (std::find(forms.begin(), forms.end(), q) == forms.end()) forms.push_back(q);
  }
  std::string out = text;
  for (const auto& form : forms) out = replaceBounded(out, form, shown);
  return out;
}

std::string maskDiffSecrets(const std::string& diff, const std::string& key) {
  Secrets known;
  if (!key.empty()) {
    std::string shown = key.size() > 8 ? key.substr(0, 4) + "…" : "…";
    known.plain.push_back(key);
    known.forms.emplace_back(key, shown);
    for (std::string q : {quoteJSON(key), tomlQuote(key)}) {
      if (q.size() >= 2) q = q.substr(1, q.size() - 2);
      if (q != key) known.forms.emplace_back(q, shown);
    }
  }
  // The secrets met under their names are then hidden wherever else they show
  // without one (a helper command, a URL, a comment), before or after.
  std::vector<std::string> found;
  known.found = &found;
  std::string out = maskDiffWith(diff, known);
  for (const auto& [form, shown] : known.forms) out = replaceBounded(out, form, shown, true);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (const auto& raw : found) out = replaceBounded(out, raw, shownOf(raw), true);
  return out;
}

}  // namespace orvel
