// The YAML reader: a scanner that turns the text into tokens (with the comments and
// blank lines on the side), a parser that builds the node tree, and a pass that hangs
// each comment on the node it belongs to.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/utf8.h"
#include "formats/yaml.h"
#include "formats/yaml_internal.h"

namespace orvel {
namespace {

// Nesting deeper than this is refused: no configuration needs it, and the parser and
// the writer recurse once per level.
constexpr int kMaxDepth = 200;
// Aliases may add at most this many nodes when the tree is expanded (billion laughs).
constexpr std::uint64_t kMaxAliasExpansion = 1000000;
// An implicit key is at most this many bytes long.
constexpr std::size_t kMaxImplicitKey = 1024;
// Nodes plus comments per text. Real configuration files hold a few thousand, large
// generated ones (several megabytes of model lists) some hundred thousand; the cap keeps
// the memory of a hostile text in bounds (a few hundred bytes per item).
constexpr std::size_t kMaxItems = 2000000;

struct Mark {
  std::size_t pos = 0;
  int line = 0;  // 0-based inside the reader
  int col = 0;   // in characters
};

struct ReadError {
  Mark mark;
  std::string message;
  bool limit = false;  // valid YAML perhaps, but beyond what this reader takes
};

[[noreturn]] void fail(const Mark& m, std::string message) { throw ReadError{m, std::move(message), false}; }
[[noreturn]] void failLimit(const Mark& m, std::string message) { throw ReadError{m, std::move(message), true}; }

enum class T {
  StreamStart, StreamEnd, VersionDirective, TagDirective, ReservedDirective, DocStart, DocEnd,
  BlockSeqStart, BlockMapStart, BlockEnd, FlowSeqStart, FlowSeqEnd, FlowMapStart, FlowMapEnd,
  BlockEntry, FlowEntry, Key, Value, Alias, Anchor, Tag, Scalar
};

struct Token {
  T type;
  Mark start, end;
  std::string a;  // scalar text, anchor or alias name, tag handle, directive value
  std::string b;  // tag suffix, %TAG prefix
  YamlStyle style = YamlStyle::None;
};

// A comment or an empty line between tokens.
struct Trivia {
  bool comment = false;
  bool trailing = false;  // a comment after content on the same line
  Mark mark;
  std::string text;
};

bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// What ends a run of a plain scalar's characters.
constexpr unsigned char kBlankOrBreak = 1, kFlowIndicator = 2, kColon = 4;
constexpr auto kPlainClass = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = kBlankOrBreak;
  t[','] = t['['] = t[']'] = t['{'] = t['}'] = kFlowIndicator;
  t[':'] = kColon;
  return t;
}();

bool isUriChar(char c) {
  return isWordChar(c) || std::string_view("#;/?:@&=+$,_.!~*'()[]%").find(c) != std::string_view::npos;
}
bool isTagChar(char c) { return isUriChar(c) && c != '!' && !isFlowIndicator(c); }

// Where byte `at` lies, counted as the scanner counts (a line break is "\n", "\r\n" or a
// lone "\r"; columns in characters). Only for error messages: the text before `at` has
// been checked already.
Mark markAt(std::string_view in, std::size_t at) {
  Mark m;
  for (std::size_t i = 0; i < at;) {
    char c = in[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= in.size() || in[i + 1] != '\n'))) {
      ++m.line;
      m.col = 0;
    } else if (c != '\r') {
      ++m.col;
    }
    i += yaml_detail::utf8Length(static_cast<unsigned char>(c));
  }
  m.pos = at;
  return m;
}

// Refuses text that is not UTF-8 or holds characters YAML does not allow in a stream.
void checkCharacters(std::string_view in) {
  std::size_t i = 0;
  const std::size_t n = in.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (i < n) {
    if (i + 8 <= n) {  // eight printable ASCII bytes at once: none below 0x20, none above 0x7E
      std::uint64_t w;
      std::memcpy(&w, in.data() + i, 8);
      if (((((w - kOnes * 0x20) & ~w) | ((w + kOnes) | w)) & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char b = static_cast<unsigned char>(in[i]);
    if ((b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r') {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t len = yaml_detail::decodeUtf8(in, i, cp);
    if (len == 0) fail(markAt(in, i), "不是合法的 UTF-8 文本");
    bool ok = cp == 0x85 || (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
    if (!ok) fail(markAt(in, i), "含有不允许的控制字符");
    i += len;
  }
}

// ---------------------------------------------------------------------------------
// Scanner

class Scanner {
 public:
  explicit Scanner(std::string_view in, std::size_t& items) : in_(in), items_(items) {
    if (in_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = lineStartPos_ = 3;
    push(T::StreamStart, mark(), mark());
    lastTokenLine_ = -1;  // a comment on the first line is not a trailing one
    simpleKeys_.push_back({});
    simpleKeyAllowed_ = true;
  }

  // The next token, made ready in the queue. A token is handed out once no implicit key
  // can still be found to start at it (that would put a Key token before it). The
  // reference holds until pop(): the caller reads the token where it lies.
  Token& front() {
    for (;;) {
      bool need = head_ == queue_.size();
      if (!need) {
        staleSimpleKeys();
        for (const SimpleKey& key : simpleKeys_)
          if (key.possible && key.tokenIndex == taken_) need = true;
      }
      if (!need) break;
      if (streamEnded_) {
        push(T::StreamEnd, mark(), mark());
        break;
      }
      fetchNext();
    }
    return queue_[head_];
  }
  void pop() {
    ++head_;
    ++taken_;
    if (head_ == queue_.size()) {
      queue_.clear();  // keeps the capacity: the queue is refilled from the start
      head_ = 0;
    } else if (head_ >= 64 && head_ * 2 >= queue_.size()) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  std::vector<Trivia> trivia;

 private:
  struct SimpleKey {
    bool possible = false;
    bool required = false;
    bool tabBefore = false;
    std::size_t tokenIndex = 0;
    Mark mark;
  };

  std::string_view in_;
  std::size_t& items_;
  // Tokens not yet handed out are queue_[head_...]; a vector rather than a deque, so
  // that a token is not moved on its way out and no block is allocated every few tokens.
  std::vector<Token> queue_;
  std::size_t head_ = 0;
  std::size_t taken_ = 0;  // tokens handed out so far
  std::size_t pos_ = 0;
  int line_ = 0;
  int col_ = 0;
  int flowLevel_ = 0;
  int indent_ = -1;
  std::vector<int> indents_;
  bool simpleKeyAllowed_ = false;
  std::vector<SimpleKey> simpleKeys_;
  std::vector<T> flowKinds_;  // the open flow collections
  bool streamEnded_ = false;
  bool atLineStart_ = true;   // only white space so far on this line
  bool tabInIndent_ = false;  // a tab among that white space
  bool tabBeforeToken_ = false;  // a tab in the white space just before this token
  std::size_t lineStartPos_ = 0;
  int lastTokenLine_ = -1;
  int lastCommentLine_ = -1;
  // A value indicator may follow a quoted scalar or a flow collection directly.
  bool adjacentValueAllowed_ = false;

  char ch(std::size_t k = 0) const { return pos_ + k < in_.size() ? in_[pos_ + k] : '\0'; }
  bool atEnd(std::size_t k = 0) const { return pos_ + k >= in_.size(); }
  bool blankOrEnd(std::size_t k = 0) const {
    return atEnd(k) || isBlank(ch(k)) || isBreak(ch(k));
  }
  bool breakOrEnd(std::size_t k = 0) const { return atEnd(k) || isBreak(ch(k)); }
  Mark mark() const { return Mark{pos_, line_, col_}; }

  void advance() {
    char c = ch();
    std::size_t len = yaml_detail::utf8Length(static_cast<unsigned char>(c));
    if (c == '\t') {
      if (atLineStart_) tabInIndent_ = true;
    } else if (c != ' ') {
      atLineStart_ = false;
    }
    pos_ += len;
    ++col_;
  }
  // Copies characters up to the first ASCII one for which `stop` is true (or the end),
  // in one piece; characters beyond ASCII never stop the run.
  template <class Stop>
  void copyRun(std::string& out, Stop stop) {
    std::size_t begin = pos_;
    int cols = 0;
    while (pos_ < in_.size()) {
      unsigned char u = static_cast<unsigned char>(in_[pos_]);
      if (u < 0x80) {
        if (stop(pos_)) break;
        ++pos_;
      } else {
        pos_ += yaml_detail::utf8Length(u);
      }
      ++cols;
    }
    if (pos_ > in_.size()) pos_ = in_.size();
    if (cols == 0) return;
    out.append(in_.substr(begin, pos_ - begin));
    col_ += cols;
    atLineStart_ = false;
  }
  // The characters of a plain scalar up to white space, a ":" followed by white space
  // or the end, or (in flow context) a flow indicator, in one piece. The text is valid
  // UTF-8 here, so a column is every byte that does not continue a character.
  void copyPlainRun(std::string& out, bool flow) {
    const unsigned char stop = flow ? (kBlankOrBreak | kFlowIndicator) : kBlankOrBreak;
    const char* data = in_.data();
    const std::size_t n = in_.size();
    std::size_t p = pos_;
    int cols = 0;
    for (; p < n; ++p) {
      unsigned char u = static_cast<unsigned char>(data[p]);
      unsigned char cls = kPlainClass[u];
      if (cls & stop) break;
      if ((cls & kColon) && (p + 1 == n || (kPlainClass[static_cast<unsigned char>(data[p + 1])] & stop))) break;
      cols += (u & 0xC0) != 0x80;
    }
    if (cols == 0) return;
    out.append(data + pos_, p - pos_);
    pos_ = p;
    col_ += cols;
    atLineStart_ = false;
  }
  void copyChar(std::string& out) {
    std::size_t len = yaml_detail::utf8Length(static_cast<unsigned char>(ch()));
    out.append(in_.substr(pos_, len));
    advance();
  }
  void skipBreak() {
    if (ch() == '\r' && ch(1) == '\n') ++pos_;
    ++pos_;
    ++line_;
    col_ = 0;
    lineStartPos_ = pos_;
    atLineStart_ = true;
    tabInIndent_ = false;
  }
  int leadingSpaces() const {
    int n = 0;
    while (lineStartPos_ + static_cast<std::size_t>(n) < in_.size() && in_[lineStartPos_ + n] == ' ') ++n;
    return n;
  }
  bool documentMarkerHere() const {
    if (col_ != 0) return false;
    std::string_view rest = in_.substr(pos_);
    return (rest.substr(0, 3) == "---" || rest.substr(0, 3) == "...") && blankOrEnd(3);
  }

  Token& push(T type, Mark start, Mark end) {
    Token& t = queue_.emplace_back();
    t.type = type;
    t.start = start;
    t.end = end;
    lastTokenLine_ = end.line;
    return t;
  }
  void push(T type, Mark start, Mark end, std::string&& a, std::string&& b = {},
            YamlStyle style = YamlStyle::None) {
    Token& t = push(type, start, end);
    t.a = std::move(a);
    t.b = std::move(b);
    t.style = style;
  }

  void recordComment(bool trailing) {
    Mark m = mark();
    if (pos_ > 0 && !isBlank(in_[pos_ - 1]) && !isBreak(in_[pos_ - 1]) && !(pos_ == 3 && in_.substr(0, 3) == "\xEF\xBB\xBF"))
      fail(m, "注释前必须有空白");
    std::size_t end = pos_;
    while (end < in_.size() && !isBreak(in_[end])) ++end;
    std::string text(in_.substr(pos_, end - pos_));
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    countItem(m);
    trivia.push_back(Trivia{true, trailing, m, std::move(text)});
    lastCommentLine_ = line_;
    while (!breakOrEnd()) advance();
  }
  // Runs of empty lines count as one.
  void recordBlank(std::size_t lineStart, int line) {
    if (!trivia.empty() && !trivia.back().comment && trivia.back().mark.line >= line - 1) return;
    Mark m{lineStart, line, 0};
    countItem(m);
    trivia.push_back(Trivia{false, false, m, {}});
  }
  void countItem(const Mark& m) {
    if (++items_ > kMaxItems) failLimit(m, "节点和注释过多");
  }

  void scanToNextToken() {
    tabBeforeToken_ = false;
    for (;;) {
      if (col_ == 0 && in_.substr(pos_, 3) == "\xEF\xBB\xBF") pos_ = lineStartPos_ = pos_ + 3;
      while (ch() == ' ' || ch() == '\t') {
        if (ch() == '\t') tabBeforeToken_ = true;
        advance();
      }
      if (ch() == '#') {
        recordComment(lastTokenLine_ == line_);
      }
      if (isBreak(ch())) {
        if (atLineStart_ && lastCommentLine_ != line_ && lastTokenLine_ != line_) recordBlank(lineStartPos_, line_);
        skipBreak();
        tabBeforeToken_ = false;
        if (flowLevel_ == 0) simpleKeyAllowed_ = true;
        continue;
      }
      break;
    }
    if (atEnd() || !atLineStart_) return;
    // The first token of a line: its indentation is made of spaces, and it must lie
    // deeper than the enclosing block (tabs may only separate after that).
    if (flowLevel_ > 0) {
      // The closing bracket may stand at the block's own indentation ("key: [a,\n]"):
      // libyaml and the other common readers take it, and real files have it.
      bool closing = ch() == ']' || ch() == '}';
      if (indent_ >= 0 && leadingSpaces() <= indent_ && !closing) fail(mark(), "流式集合的续行缩进不足");
    } else if (tabInIndent_ && leadingSpaces() <= indent_) {
      fail(mark(), "缩进中不能使用制表符");
    }
  }

  void staleSimpleKeys() {
    for (std::size_t level = 0; level < simpleKeys_.size(); ++level) {
      SimpleKey& key = simpleKeys_[level];
      // Inside a flow mapping a key may run over several lines; elsewhere it may not.
      bool multiLineOK = level > 0 && flowKinds_[level - 1] == T::FlowMapStart;
      if (key.possible && ((!multiLineOK && key.mark.line < line_) || key.mark.pos + kMaxImplicitKey < pos_)) {
        if (key.required) fail(mark(), "找不到预期的“:”");
        key.possible = false;
      }
    }
  }

  void saveSimpleKey() {
    bool required = flowLevel_ == 0 && indent_ == col_;
    if (simpleKeyAllowed_) {
      removeSimpleKey();
      SimpleKey& key = simpleKeys_.back();
      key.possible = true;
      key.required = required;
      key.tokenIndex = taken_ + (queue_.size() - head_);
      key.mark = mark();
      key.tabBefore = tabBeforeToken_;
    }
  }
  void removeSimpleKey() {
    SimpleKey& key = simpleKeys_.back();
    if (key.possible && key.required) fail(mark(), "找不到预期的“:”");
    key.possible = false;
  }

  void rollIndent(int column, std::size_t insertAt, bool insert, T type, Mark m) {
    if (flowLevel_ > 0) return;
    if (indent_ < column) {
      if (static_cast<int>(indents_.size()) >= kMaxDepth) failLimit(m, "嵌套层数过深");
      indents_.push_back(indent_);
      indent_ = column;
      Token t{type, m, m, {}, {}, YamlStyle::None};
      if (insert) {
        queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(head_ + insertAt - taken_), std::move(t));
      } else {
        queue_.push_back(std::move(t));
      }
    }
  }
  void unrollIndent(int column) {
    if (flowLevel_ > 0) return;
    while (indent_ > column) {
      push(T::BlockEnd, mark(), mark());
      indent_ = indents_.back();
      indents_.pop_back();
    }
  }

  void fetchNext() {
    scanToNextToken();
    staleSimpleKeys();
    unrollIndent(col_);
    bool adjacent = adjacentValueAllowed_;
    adjacentValueAllowed_ = false;
    if (atEnd()) return fetchStreamEnd();
    char c = ch();
    if (col_ == 0 && c == '%') return fetchDirective();
    if (col_ == 0 && documentMarkerHere()) {
      return fetchDocumentIndicator(in_[pos_] == '-' ? T::DocStart : T::DocEnd);
    }
    switch (c) {
      case '[': return fetchFlowStart(T::FlowSeqStart);
      case '{': return fetchFlowStart(T::FlowMapStart);
      case ']': return fetchFlowEnd(T::FlowSeqEnd);
      case '}': return fetchFlowEnd(T::FlowMapEnd);
      case ',': return fetchFlowEntry();
      default: break;
    }
    if (c == '-' && blankOrEnd(1)) return fetchBlockEntry();
    if (c == '?' && blankOrEnd(1)) return fetchKey();
    if (c == ':' && (blankOrEnd(1) || (flowLevel_ > 0 && (isFlowIndicator(ch(1)) || adjacent))))
      return fetchValue();
    if (c == '*') return fetchAnchor(T::Alias);
    if (c == '&') return fetchAnchor(T::Anchor);
    if (c == '!') return fetchTag();
    if ((c == '|' || c == '>') && flowLevel_ == 0) return fetchBlockScalar(c == '>');
    if (c == '\'' || c == '"') return fetchFlowScalar(c == '\'');
    static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
    bool plainStart = kIndicators.find(c) == std::string_view::npos;
    if (!plainStart && (c == '-' || c == '?' || c == ':') && !blankOrEnd(1) &&
        (flowLevel_ == 0 || !isFlowIndicator(ch(1))))
      plainStart = true;
    if (plainStart) return fetchPlainScalar();
    fail(mark(), std::string("不能以字符“") + c + "”开始");
  }

  void fetchStreamEnd() {
    if (flowLevel_ > 0) fail(mark(), "流式集合未闭合");
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    push(T::StreamEnd, mark(), mark());
    streamEnded_ = true;
  }

  void fetchDirective() {
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = mark();
    advance();
    std::string name;
    while (!blankOrEnd()) copyChar(name);
    if (name.empty()) fail(start, "指令缺少名称");
    T type = T::ReservedDirective;
    std::string a, b;
    if (name == "YAML") {
      type = T::VersionDirective;
      skipBlanksRequired(start);
      while (ch() >= '0' && ch() <= '9') copyChar(a);
      if (a.empty() || ch() != '.') fail(mark(), "%YAML 指令的版本号无效");
      copyChar(a);
      std::size_t minorStart = a.size();
      while (ch() >= '0' && ch() <= '9') copyChar(a);
      if (a.size() == minorStart || !blankOrEnd()) fail(mark(), "%YAML 指令的版本号无效");
    } else if (name == "TAG") {
      type = T::TagDirective;
      skipBlanksRequired(start);
      a = scanTagHandle(true);
      if (a.empty() || a.back() != '!') fail(mark(), "%TAG 指令的标签句柄无效");
      skipBlanksRequired(start);
      if (ch() == '!') copyChar(b);
      else if (!isUriChar(ch()) || isFlowIndicator(ch())) fail(mark(), "%TAG 指令的前缀无效");
      b += scanUri(true);
      if (!blankOrEnd()) fail(mark(), "%TAG 指令的前缀无效");
    } else {
      while (!breakOrEnd()) {
        if (ch() == '#' && isBlank(in_[pos_ - 1])) break;
        advance();
      }
    }
    while (isBlank(ch())) advance();
    if (ch() == '#') recordComment(true);
    if (!breakOrEnd()) fail(mark(), "指令后有多余的内容");
    push(type, start, mark(), std::move(a), std::move(b));
  }

  void skipBlanksRequired(const Mark& start) {
    if (!isBlank(ch())) fail(mark(), "指令的参数之间需要空白");
    while (isBlank(ch())) advance();
  }

  void fetchDocumentIndicator(T type) {
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = mark();
    advance();
    advance();
    advance();
    push(type, start, mark());
    if (type == T::DocEnd) {
      // Only a comment may follow "..." on its line.
      while (isBlank(ch())) advance();
      if (!breakOrEnd() && ch() != '#') fail(mark(), "“...”之后不能有内容");
    }
  }

  void fetchFlowStart(T type) {
    saveSimpleKey();
    if (flowLevel_ >= kMaxDepth) failLimit(mark(), "嵌套层数过深");
    ++flowLevel_;
    simpleKeys_.push_back({});
    flowKinds_.push_back(type);
    simpleKeyAllowed_ = true;
    Mark start = mark();
    advance();
    push(type, start, mark());
  }

  void fetchFlowEnd(T type) {
    removeSimpleKey();
    if (flowLevel_ > 0) {
      --flowLevel_;
      simpleKeys_.pop_back();
      flowKinds_.pop_back();
    }
    simpleKeyAllowed_ = false;
    Mark start = mark();
    advance();
    push(type, start, mark());
    adjacentValueAllowed_ = true;
  }

  void fetchFlowEntry() {
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    Mark start = mark();
    advance();
    push(T::FlowEntry, start, mark());
  }

  void fetchBlockEntry() {
    if (flowLevel_ == 0) {
      if (!simpleKeyAllowed_) fail(mark(), "此处不能开始序列项");
      if (tabBeforeToken_) fail(mark(), "块集合的缩进中不能使用制表符");
      rollIndent(col_, 0, false, T::BlockSeqStart, mark());
    }
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    Mark start = mark();
    advance();
    push(T::BlockEntry, start, mark());
  }

  void fetchKey() {
    if (flowLevel_ == 0) {
      if (!simpleKeyAllowed_) fail(mark(), "此处不能开始映射的键");
      if (tabBeforeToken_) fail(mark(), "块集合的缩进中不能使用制表符");
      rollIndent(col_, 0, false, T::BlockMapStart, mark());
    }
    removeSimpleKey();
    simpleKeyAllowed_ = flowLevel_ == 0;
    Mark start = mark();
    advance();
    push(T::Key, start, mark());
  }

  void fetchValue() {
    SimpleKey& key = simpleKeys_.back();
    if (key.possible) {
      if (flowLevel_ == 0 && key.tabBefore) fail(key.mark, "块集合的缩进中不能使用制表符");
      queue_.insert(queue_.begin() + static_cast<std::ptrdiff_t>(head_ + key.tokenIndex - taken_),
                    Token{T::Key, key.mark, key.mark, {}, {}, YamlStyle::None});
      rollIndent(key.mark.col, key.tokenIndex, true, T::BlockMapStart, key.mark);
      key.possible = false;
      simpleKeyAllowed_ = false;
    } else {
      if (flowLevel_ == 0) {
        if (!simpleKeyAllowed_) fail(mark(), "此处不能出现映射的值");
        rollIndent(col_, 0, false, T::BlockMapStart, mark());
      }
      simpleKeyAllowed_ = flowLevel_ == 0;
    }
    Mark start = mark();
    advance();
    push(T::Value, start, mark());
  }

  void fetchAnchor(T type) {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = mark();
    advance();
    std::string name;
    while (!blankOrEnd() && !isFlowIndicator(ch())) copyChar(name);
    if (name.empty()) fail(start, type == T::Alias ? "别名缺少名称" : "锚点缺少名称");
    push(type, start, mark(), std::move(name));
  }

  // "!", "!!" or "!name!"; with `directive` false a lone "!word" gives "!".
  std::string scanTagHandle(bool directive) {
    std::string handle;
    if (ch() != '!') fail(mark(), "标签必须以“!”开始");
    copyChar(handle);
    std::size_t save = pos_;
    int saveCol = col_;
    std::string word;
    while (isWordChar(ch())) copyChar(word);
    if (ch() == '!') {
      handle += word;
      copyChar(handle);
    } else if (directive) {
      if (!word.empty()) fail(mark(), "%TAG 指令的标签句柄无效");
    } else {
      pos_ = save;  // the word belongs to the suffix
      col_ = saveCol;
    }
    return handle;
  }

  std::string scanUri(bool directive) {
    std::string out;
    for (;;) {
      char c = ch();
      if (c == '%') {
        Mark m = mark();
        std::string bytes;
        while (ch() == '%') {
          if (!isHex(ch(1)) || !isHex(ch(2))) fail(m, "标签中的百分号转义无效");
          bytes += static_cast<char>(hexValue(ch(1)) * 16 + hexValue(ch(2)));
          advance();
          advance();
          advance();
        }
        std::uint32_t cp;
        for (std::size_t i = 0; i < bytes.size();) {
          std::size_t len = yaml_detail::decodeUtf8(bytes, i, cp);
          if (len == 0) fail(m, "标签中的百分号转义无效");
          i += len;
        }
        out += bytes;
        continue;
      }
      if (directive ? isUriChar(c) : isTagChar(c)) {
        copyChar(out);
        continue;
      }
      break;
    }
    return out;
  }

  void fetchTag() {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = mark();
    std::string handle, suffix;
    if (ch(1) == '<') {
      advance();
      advance();
      for (;;) {
        if (ch() == '%' || (isUriChar(ch()) && ch() != '>')) {
          if (ch() == '%') {
            suffix += scanUri(true);
          } else {
            copyChar(suffix);
          }
          continue;
        }
        break;
      }
      if (ch() != '>') fail(mark(), "逐字标签缺少“>”");
      advance();
      if (suffix.empty()) fail(start, "逐字标签为空");
    } else {
      handle = scanTagHandle(false);
      suffix = scanUri(false);
      if (handle == "!" && suffix.empty()) {
        handle.clear();
        suffix = "!";  // the non-specific tag
      } else if (suffix.empty()) {
        fail(start, "标签缺少后缀");
      }
    }
    if (!blankOrEnd() && !(flowLevel_ > 0 && isFlowIndicator(ch())))
      fail(mark(), "标签后需要空白");
    push(T::Tag, start, mark(), std::move(handle), std::move(suffix));
  }

  void fetchBlockScalar(bool folded) {
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    Mark start = mark();
    advance();
    int chomp = 0;  // -1 strip, 0 clip, +1 keep
    int increment = 0;
    for (int i = 0; i < 2; ++i) {
      if ((ch() == '+' || ch() == '-') && chomp == 0) {
        chomp = ch() == '+' ? 1 : -1;
        advance();
      } else if (ch() >= '0' && ch() <= '9' && increment == 0) {
        if (ch() == '0') fail(mark(), "块标量的缩进指示符不能为 0");
        increment = ch() - '0';
        advance();
      }
    }
    while (isBlank(ch())) advance();
    if (ch() == '#') {
      lastTokenLine_ = line_;
      recordComment(true);
    }
    if (!breakOrEnd()) fail(mark(), "块标量头部之后有多余的内容");
    Mark headerEnd = mark();
    if (isBreak(ch())) skipBreak();

    // The indentation indicator counts from the enclosing block's indentation, which is
    // -1 at the top level: there the content may start in column 0.
    int parentIndent = indent_;
    int minIndent = parentIndent + 1;
    int indent = -1;  // not known until the first line with content
    if (increment != 0) indent = parentIndent + increment;
    std::string text, leadingBreak, trailingBreaks;
    int maxIndent = 0;
    Mark end = headerEnd;
    Mark firstEmpty{0, -1, 0};  // the first empty line after the last content line
    int lastContentLine = headerEnd.line;

    // Empty lines (spaces up to the indentation, then a line break).
    auto breaks = [&](std::string& out) {
      for (;;) {
        while ((indent < 0 || col_ < indent) && ch() == ' ') advance();
        if (col_ > maxIndent) maxIndent = col_;
        if (ch() == '\t' && col_ < (indent < 0 ? minIndent : indent))
          fail(mark(), "块标量的缩进中不能使用制表符");
        if (!isBreak(ch())) return;
        if (firstEmpty.line < 0) firstEmpty = Mark{lineStartPos_, line_, 0};
        out += '\n';
        skipBreak();
      }
    };

    breaks(trailingBreaks);
    if (indent < 0) {
      indent = std::max(maxIndent, minIndent);
      bool content = !breakOrEnd() && !documentMarkerHere() && col_ >= minIndent;
      if (content && maxIndent > col_) fail(mark(), "块标量开头的空行缩进多于内容");
    }
    bool leadingBlank = false;
    while (col_ == indent && !atEnd() && !documentMarkerHere()) {
      bool trailingBlank = isBlank(ch());
      if (folded && leadingBreak == "\n" && !leadingBlank && !trailingBlank) {
        if (trailingBreaks.empty()) text += ' ';
        leadingBreak.clear();
      } else {
        text += leadingBreak;
        leadingBreak.clear();
      }
      text += trailingBreaks;
      trailingBreaks.clear();
      leadingBlank = isBlank(ch());
      copyRun(text, [&](std::size_t at) { return isBreak(in_[at]); });
      end = mark();
      lastContentLine = line_;
      firstEmpty.line = -1;
      leadingBreak = "\n";  // the end of the input ends the last line too
      if (atEnd()) break;
      skipBreak();
      breaks(trailingBreaks);
    }
    if (chomp != -1) text += leadingBreak;
    if (chomp == 1) {
      text += trailingBreaks;
      end = Mark{lineStartPos_, line_, 0};
    } else if (firstEmpty.line >= 0) {
      recordBlank(firstEmpty.pos, firstEmpty.line);
    }
    push(T::Scalar, start, end, std::move(text), {}, folded ? YamlStyle::Folded : YamlStyle::Literal);
    // A comment after kept empty lines stands on a line of its own.
    lastTokenLine_ = lastContentLine;
  }

  void fetchFlowScalar(bool single) {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = mark();
    char quote = ch();
    advance();
    std::string text, leadingBreak, trailingBreaks, whitespaces;
    for (;;) {
      if (documentMarkerHere()) fail(mark(), "引号内不能出现文档标记");
      if (atEnd()) fail(start, "引号未闭合");
      if (flowLevel_ == 0 && line_ > start.line && leadingSpaces() <= indent_ && !isBreak(ch()))
        fail(mark(), "引号内续行的缩进不足");
      bool leadingBlanks = false;
      while (!blankOrEnd()) {
        char c = ch();
        if (single && c == '\'' && ch(1) == '\'') {
          text += '\'';
          advance();
          advance();
        } else if (c == quote) {
          break;
        } else if (!single && c == '\\' && isBreak(ch(1))) {
          advance();
          skipBreak();
          leadingBlanks = true;
          break;
        } else if (!single && c == '\\') {
          Mark em = mark();
          advance();
          char e = ch();
          int hexLen = 0;
          switch (e) {
            case '0': text += '\0'; break;
            case 'a': text += '\a'; break;
            case 'b': text += '\b'; break;
            case 't': case '\t': text += '\t'; break;
            case 'n': text += '\n'; break;
            case 'v': text += '\v'; break;
            case 'f': text += '\f'; break;
            case 'r': text += '\r'; break;
            case 'e': text += '\x1B'; break;
            case ' ': text += ' '; break;
            case '"': text += '"'; break;
            case '/': text += '/'; break;
            case '\\': text += '\\'; break;
            case 'N': appendUTF8(text, 0x85); break;
            case '_': appendUTF8(text, 0xA0); break;
            case 'L': appendUTF8(text, 0x2028); break;
            case 'P': appendUTF8(text, 0x2029); break;
            case 'x': hexLen = 2; break;
            case 'u': hexLen = 4; break;
            case 'U': hexLen = 8; break;
            default: fail(em, "双引号内的转义无效");
          }
          advance();
          if (hexLen > 0) {
            std::uint32_t cp = 0;
            for (int k = 0; k < hexLen; ++k) {
              if (!isHex(ch())) fail(em, "双引号内的转义无效");
              cp = cp * 16 + static_cast<std::uint32_t>(hexValue(ch()));
              advance();
            }
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) fail(em, "双引号内的转义无效");
            appendUTF8(text, cp);
          }
        } else {
          copyRun(text, [&](std::size_t at) {
            char u = in_[at];
            return u == quote || isBlank(u) || isBreak(u) || (!single && u == '\\');
          });
        }
      }
      if (ch() == quote) break;
      while (isBlank(ch()) || isBreak(ch())) {
        if (isBlank(ch())) {
          if (!leadingBlanks) whitespaces += ch();
          advance();
        } else {
          if (!leadingBlanks) {
            whitespaces.clear();
            leadingBreak = "\n";
            leadingBlanks = true;
          } else {
            trailingBreaks += '\n';
          }
          skipBreak();
        }
      }
      if (leadingBlanks) {
        if (!leadingBreak.empty()) {
          if (trailingBreaks.empty()) text += ' ';
          else text += trailingBreaks;
        } else {
          text += trailingBreaks;
        }
        leadingBreak.clear();
        trailingBreaks.clear();
      } else {
        text += whitespaces;
        whitespaces.clear();
      }
    }
    advance();
    push(T::Scalar, start, mark(), std::move(text), {},
         single ? YamlStyle::SingleQuoted : YamlStyle::DoubleQuoted);
    adjacentValueAllowed_ = true;
  }

  void fetchPlainScalar() {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    Mark start = mark();
    Mark end = mark();
    std::string text, leadingBreak, trailingBreaks, whitespaces;
    bool leadingBlanks = false;
    int indent = indent_ + 1;
    Mark firstEmpty{0, -1, 0};  // the first empty line since the last text
    for (;;) {
      if (documentMarkerHere()) break;
      if (ch() == '#') break;
      while (!blankOrEnd()) {
        char c = ch();
        if (c == ':' && (blankOrEnd(1) || (flowLevel_ > 0 && isFlowIndicator(ch(1))))) break;
        if (flowLevel_ > 0 && isFlowIndicator(c)) break;
        if (leadingBlanks || !whitespaces.empty()) {
          if (leadingBlanks) {
            if (trailingBreaks.empty()) text += ' ';
            else text += trailingBreaks;
            leadingBreak.clear();
            trailingBreaks.clear();
            leadingBlanks = false;
          } else {
            text += whitespaces;
            whitespaces.clear();
          }
        }
        copyPlainRun(text, flowLevel_ > 0);
        end = mark();
        firstEmpty.line = -1;
      }
      if (!(isBlank(ch()) || isBreak(ch()))) break;
      while (isBlank(ch()) || isBreak(ch())) {
        if (isBlank(ch())) {
          if (leadingBlanks && col_ < indent && ch() == '\t') {
            // A tab where the continuation line's indentation is expected.
            std::size_t k = 0;
            while (isBlank(ch(k))) ++k;
            if (!breakOrEnd(k)) fail(mark(), "缩进中不能使用制表符");
          }
          if (!leadingBlanks) whitespaces += ch();
          advance();
        } else {
          if (!leadingBlanks) {
            whitespaces.clear();
            leadingBreak = "\n";
            leadingBlanks = true;
          } else {
            trailingBreaks += '\n';
            if (firstEmpty.line < 0) firstEmpty = Mark{lineStartPos_, line_, 0};
          }
          skipBreak();
        }
      }
      if (flowLevel_ == 0 && col_ < indent) break;
    }
    push(T::Scalar, start, end, std::move(text), {}, YamlStyle::Plain);
    if (leadingBlanks) {
      simpleKeyAllowed_ = true;
      // Empty lines read past the end of the scalar separate it from what follows.
      if (firstEmpty.line >= 0) recordBlank(firstEmpty.pos, firstEmpty.line);
    }
  }
};

// ---------------------------------------------------------------------------------
// Node memory

// A parsed tree is nearly always freed as a whole: its nodes are cut from large blocks
// that go back to the heap with the last of them, instead of one heap allocation and
// one free per node. Every node (with its reference counts) holds the pool; the reader
// holds it while it reads. Memory of a node dropped early stays with the pool until
// then.
class NodePool {
 public:
  static NodePool* create() { return new NodePool; }
  void* take(std::size_t bytes, std::size_t align) {
    std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    if (next_ == nullptr || skip + bytes > left_) {
      std::size_t size = std::max(bytes + align, kBlock);
      blocks_.emplace_back(new unsigned char[size]);  // not zeroed: nodes are built in it
      next_ = blocks_.back().get();
      left_ = size;
      skip = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    }
    void* at = next_ + skip;
    next_ += skip + bytes;
    left_ -= skip + bytes;
    return at;
  }
  void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  NodePool() = default;
  std::atomic<std::size_t> refs_{1};
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* next_ = nullptr;
  std::size_t left_ = 0;
};

template <class U>
struct PoolAllocator {
  using value_type = U;
  NodePool* pool;
  explicit PoolAllocator(NodePool* p) : pool(p) {}
  template <class V>
  PoolAllocator(const PoolAllocator<V>& other) : pool(other.pool) {}
  U* allocate(std::size_t n) {
    void* at = pool->take(n * sizeof(U), alignof(U));
    pool->retain();
    return static_cast<U*>(at);
  }
  void deallocate(U*, std::size_t) { pool->release(); }
  template <class V>
  bool operator==(const PoolAllocator<V>& other) const { return pool == other.pool; }
};

// The reader's hold on its pool.
struct PoolHold {
  NodePool* pool = NodePool::create();
  PoolHold() = default;
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  ~PoolHold() { pool->release(); }
  YamlNodePtr node() { return std::allocate_shared<YamlNode>(PoolAllocator<YamlNode>(pool)); }
};

// ---------------------------------------------------------------------------------
// Parser

// What the comment placement needs to know of each node.
struct Span {
  YamlNode* node = nullptr;
  Mark start, end;
  int parent = -1;         // index of the enclosing node's span
  int indentCol = -1;      // block collections: the column of their entries
  bool entry = false;      // a mapping key, a sequence element or a document root
  bool blockCollection = false;
  bool blockScalar = false;
  std::uint64_t size = 1;  // nodes of the subtree with aliases expanded (saturated)
};

struct DocumentSpans {
  YamlNode* document = nullptr;
  std::size_t firstPos = 0;  // where the document's first token starts
  std::vector<Span> spans;   // pre-order
  std::vector<int> finished;  // span indices in the order their nodes were completed
  std::vector<int> entries;   // the entry spans in pre-order
};

class Parser {
 public:
  Parser(Scanner& scanner, std::size_t& items) : scanner_(scanner), items_(items) {}

  std::vector<YamlNodePtr> documents;
  std::vector<DocumentSpans> docSpans;

  void parseStream() {
    cur_ = &scanner_.front();
    expect(T::StreamStart);
    advance();
    bool implicitAllowed = true;
    for (;;) {
      while (type() == T::DocEnd) {
        advance();
        implicitAllowed = true;
      }
      if (type() == T::StreamEnd) break;
      parseDocument(implicitAllowed);
      implicitAllowed = documents.back()->explicitEnd;
    }
  }

 private:
  struct Anchor {
    YamlNodePtr node;
    int span = -1;
  };

  Scanner& scanner_;
  std::size_t& items_;
  PoolHold pool_;
  Token* cur_ = nullptr;  // the scanner's front token
  Mark prevEnd_;
  int depth_ = 0;
  std::map<std::string, Anchor> anchors_;
  std::map<std::string, std::string> handles_;
  std::uint64_t aliasExtra_ = 0;
  DocumentSpans* doc_ = nullptr;
  int parentSpan_ = -1;
  int lastSpan_ = -1;  // the span of the node completed last
  // The children of the collections being read, innermost last: each collection gets
  // its own in one allocation of the right size when it is complete.
  std::vector<YamlNodePtr> stack_;

  void takeChildren(YamlNode& node, std::size_t base) {
    auto from = stack_.begin() + static_cast<std::ptrdiff_t>(base);
    node.content.assign(std::make_move_iterator(from), std::make_move_iterator(stack_.end()));
    stack_.erase(from, stack_.end());
  }

  T type() const { return cur_->type; }
  void advance() {
    prevEnd_ = cur_->end;
    scanner_.pop();
    cur_ = &scanner_.front();
  }
  void expect(T t) const {
    if (type() != t) fail(cur_->start, "YAML 结构无效");
  }
  static bool isDirective(T t) {
    return t == T::VersionDirective || t == T::TagDirective || t == T::ReservedDirective;
  }

  void parseDocument(bool implicitAllowed) {
    auto doc = pool_.node();
    doc->kind = YamlKind::Document;
    docSpans.push_back({});
    doc_ = &docSpans.back();
    doc_->document = doc.get();
    doc_->firstPos = cur_->start.pos;
    anchors_.clear();
    handles_.clear();
    aliasExtra_ = 0;
    bool directives = false, version = false;
    while (isDirective(type())) {
      if (type() == T::VersionDirective) {
        if (version) fail(cur_->start, "重复的 %YAML 指令");
        version = true;
        if (cur_->a.substr(0, 2) != "1.") fail(cur_->start, "不支持的 YAML 版本 " + cur_->a);
      } else if (type() == T::TagDirective) {
        if (handles_.count(cur_->a)) fail(cur_->start, "重复的 %TAG 指令：" + cur_->a);
        handles_[cur_->a] = cur_->b;
      }
      directives = true;
      advance();
    }
    doc->line = cur_->start.line + 1;
    doc->column = cur_->start.col + 1;
    if (type() == T::DocStart) {
      doc->explicitStart = true;
      advance();
    } else {
      if (directives) fail(cur_->start, "指令之后缺少“---”");
      if (!implicitAllowed) fail(cur_->start, "缺少文档开始标记“---”");
    }
    T t = type();
    if (!(isDirective(t) || t == T::DocStart || t == T::DocEnd || t == T::StreamEnd)) {
      parentSpan_ = -1;
      doc->content.push_back(parseNode(true, false, true));
    }
    if (type() == T::DocEnd) {
      doc->explicitEnd = true;
      advance();
    } else if (type() != T::DocStart && type() != T::StreamEnd) {
      if (isDirective(type())) fail(cur_->start, "指令之前缺少文档结束标记“...”");
      fail(cur_->start, "文档的根节点之后不能再有内容");
    }
    documents.push_back(std::move(doc));
  }

  int openSpan(YamlNode* node, Mark start, bool entry) {
    if (++items_ > kMaxItems) failLimit(start, "节点和注释过多");
    Span s;
    s.node = node;
    s.start = start;
    s.end = start;
    s.parent = parentSpan_;
    s.entry = entry;
    doc_->spans.push_back(s);
    int index = static_cast<int>(doc_->spans.size()) - 1;
    if (entry) doc_->entries.push_back(index);
    return index;
  }

  // Adds a finished node's size to its parent and checks the alias budget.
  void finish(int span) {
    lastSpan_ = span;
    doc_->finished.push_back(span);
    int parent = doc_->spans[static_cast<std::size_t>(span)].parent;
    if (parent >= 0) {
      std::uint64_t& size = doc_->spans[static_cast<std::size_t>(parent)].size;
      size = std::min<std::uint64_t>(size + doc_->spans[static_cast<std::size_t>(span)].size, 4 * kMaxAliasExpansion);
    }
  }

  YamlNodePtr emptyScalar(Mark at, bool entry) {
    auto node = pool_.node();
    node->kind = YamlKind::Scalar;
    node->style = YamlStyle::Plain;
    node->line = at.line + 1;
    node->column = at.col + 1;
    finish(openSpan(node.get(), at, entry));
    return node;
  }

  std::string resolveTag(const Token& t) {
    if (t.a.empty()) return yaml_detail::shortTag(t.b);
    std::string prefix;
    auto it = handles_.find(t.a);
    if (it != handles_.end()) {
      prefix = it->second;
    } else if (t.a == "!") {
      prefix = "!";
    } else if (t.a == "!!") {
      prefix = "tag:yaml.org,2002:";
    } else {
      fail(t.start, "未定义的标签句柄 " + t.a);
    }
    return yaml_detail::shortTag(prefix + t.b);
  }

  static bool endsBlockEntry(T t) { return t == T::Key || t == T::Value || t == T::BlockEnd; }

  YamlNodePtr parseNode(bool block, bool indentlessOK, bool entry) {
    if (depth_ >= kMaxDepth) failLimit(cur_->start, "嵌套层数过深");
    ++depth_;
    YamlNodePtr node = parseNodeInner(block, indentlessOK, entry);
    --depth_;
    return node;
  }

  YamlNodePtr parseAlias(bool entry) {
    auto it = anchors_.find(cur_->a);
    if (it == anchors_.end()) fail(cur_->start, "未定义的锚点 " + cur_->a);
    auto node = pool_.node();
    node->kind = YamlKind::Alias;
    node->text = cur_->a;
    node->aliasTarget = it->second.node;
    node->line = cur_->start.line + 1;
    node->column = cur_->start.col + 1;
    int span = openSpan(node.get(), cur_->start, entry);
    Span& s = doc_->spans[static_cast<std::size_t>(span)];
    s.end = cur_->end;
    s.size = doc_->spans[static_cast<std::size_t>(it->second.span)].size;
    aliasExtra_ += s.size;
    if (s.size > kMaxAliasExpansion || aliasExtra_ > kMaxAliasExpansion) failLimit(cur_->start, "别名展开后的节点过多");
    advance();
    finish(span);
    return node;
  }

  YamlNodePtr parseNodeInner(bool block, bool indentlessOK, bool entry) {
    if (type() == T::Alias) return parseAlias(entry);
    Mark start = cur_->start;
    auto node = pool_.node();
    bool hasAnchor = false, hasTag = false;
    Mark propsEnd = start;
    while (type() == T::Anchor || type() == T::Tag) {
      if (type() == T::Anchor) {
        if (hasAnchor) fail(cur_->start, "一个节点只能有一个锚点");
        hasAnchor = true;
        node->anchor = cur_->a;
      } else {
        if (hasTag) fail(cur_->start, "一个节点只能有一个标签");
        hasTag = true;
        node->tag = resolveTag(*cur_);
      }
      propsEnd = cur_->end;
      advance();
    }
    node->line = cur_->start.line + 1;
    node->column = cur_->start.col + 1;
    int span = openSpan(node.get(), start, entry);
    auto spanRef = [&]() -> Span& { return doc_->spans[static_cast<std::size_t>(span)]; };
    int saveParent = parentSpan_;
    parentSpan_ = span;
    T t = type();
    if (indentlessOK && t == T::BlockEntry) {
      node->kind = YamlKind::Sequence;
      spanRef().blockCollection = true;
      spanRef().indentCol = cur_->start.col;
      std::size_t base = stack_.size();
      parseIndentlessSequence();
      takeChildren(*node, base);
    } else if (t == T::Scalar) {
      node->kind = YamlKind::Scalar;
      node->style = cur_->style;
      node->text = std::move(cur_->a);
      spanRef().blockScalar = cur_->style == YamlStyle::Literal || cur_->style == YamlStyle::Folded;
      spanRef().end = cur_->end;
      advance();
    } else if (t == T::FlowSeqStart || t == T::FlowMapStart) {
      node->kind = t == T::FlowSeqStart ? YamlKind::Sequence : YamlKind::Mapping;
      std::size_t base = stack_.size();
      if (t == T::FlowSeqStart) parseFlowSequence();
      else parseFlowMapping();
      takeChildren(*node, base);
      // "[]" and "{}" are simply how empty collections are written: once filled, such
      // a collection is written in block style like any other.
      if (!node->content.empty()) node->style = YamlStyle::Flow;
      spanRef().end = prevEnd_;
    } else if (block && (t == T::BlockSeqStart || t == T::BlockMapStart)) {
      node->kind = t == T::BlockSeqStart ? YamlKind::Sequence : YamlKind::Mapping;
      spanRef().blockCollection = true;
      spanRef().indentCol = cur_->start.col;
      std::size_t base = stack_.size();
      if (t == T::BlockSeqStart) parseBlockSequence();
      else parseBlockMapping();
      takeChildren(*node, base);
    } else if (hasAnchor || hasTag) {
      node->kind = YamlKind::Scalar;
      node->style = YamlStyle::Plain;
      node->line = propsEnd.line + 1;
      node->column = propsEnd.col + 1;
      spanRef().end = propsEnd;
    } else {
      fail(cur_->start, "缺少节点内容");
    }
    parentSpan_ = saveParent;
    if (spanRef().blockCollection) {
      // A block collection ends where its last child ends.
      spanRef().end = node->content.empty() ? spanRef().start : doc_->spans[static_cast<std::size_t>(lastSpan_)].end;
    }
    // Anchors become known once their node is complete, so a node cannot contain itself.
    if (hasAnchor) anchors_[node->anchor] = Anchor{node, span};
    finish(span);
    return node;
  }

  void parseBlockSequence() {
    advance();
    for (;;) {
      if (type() == T::BlockEntry) {
        Mark m = cur_->end;
        advance();
        if (type() == T::BlockEntry || type() == T::BlockEnd) stack_.push_back(emptyScalar(m, true));
        else stack_.push_back(parseNode(true, false, true));
      } else if (type() == T::BlockEnd) {
        advance();
        return;
      } else {
        fail(cur_->start, "此处应为序列项“- ”");
      }
    }
  }

  void parseIndentlessSequence() {
    while (type() == T::BlockEntry) {
      Mark m = cur_->end;
      advance();
      if (type() == T::BlockEntry || endsBlockEntry(type())) stack_.push_back(emptyScalar(m, true));
      else stack_.push_back(parseNode(true, false, true));
    }
  }

  void parseBlockMapping() {
    advance();
    for (;;) {
      if (type() == T::Key) {
        Mark m = cur_->end;
        advance();
        if (endsBlockEntry(type())) stack_.push_back(emptyScalar(m, true));
        else stack_.push_back(parseNode(true, true, true));
        parseBlockValue();
      } else if (type() == T::Value) {
        stack_.push_back(emptyScalar(cur_->start, true));
        parseBlockValue();
      } else if (type() == T::BlockEnd) {
        advance();
        return;
      } else {
        fail(cur_->start, "此处应为映射的键");
      }
    }
  }

  void parseBlockValue() {
    if (type() == T::Value) {
      Mark m = cur_->end;
      advance();
      if (endsBlockEntry(type())) stack_.push_back(emptyScalar(m, false));
      else stack_.push_back(parseNode(true, true, false));
    } else {
      stack_.push_back(emptyScalar(prevEnd_, false));
    }
  }

  void parseFlowSequence() {
    advance();
    bool first = true;
    for (;;) {
      if (type() == T::FlowSeqEnd) break;
      if (!first) {
        if (type() != T::FlowEntry) fail(cur_->start, "流式序列中应为“,”或“]”");
        advance();
        if (type() == T::FlowSeqEnd) break;
      }
      first = false;
      if (type() == T::FlowEntry) fail(cur_->start, "流式序列中不能有空项");
      if (type() == T::Key || type() == T::Value) {
        stack_.push_back(parseSinglePair());
      } else {
        stack_.push_back(parseNode(false, false, true));
      }
    }
    advance();
  }

  // "[a: b]": a pair inside a flow sequence is a mapping of its own.
  YamlNodePtr parseSinglePair() {
    if (depth_ >= kMaxDepth) failLimit(cur_->start, "嵌套层数过深");
    ++depth_;
    auto pair = pool_.node();
    pair->kind = YamlKind::Mapping;
    pair->style = YamlStyle::Flow;
    pair->line = cur_->start.line + 1;
    pair->column = cur_->start.col + 1;
    int span = openSpan(pair.get(), cur_->start, true);
    int saveParent = parentSpan_;
    parentSpan_ = span;
    std::size_t base = stack_.size();
    parseFlowPair(T::FlowSeqEnd);
    takeChildren(*pair, base);
    parentSpan_ = saveParent;
    doc_->spans[static_cast<std::size_t>(span)].end = doc_->spans[static_cast<std::size_t>(lastSpan_)].end;
    --depth_;
    finish(span);
    return pair;
  }

  // Key and value of one flow pair; the scanner has put a Key token before implicit keys.
  void parseFlowPair(T endType) {
    if (type() == T::Key) {
      Mark m = cur_->end;
      advance();
      T t = type();
      if (t == T::Value || t == T::FlowEntry || t == endType) stack_.push_back(emptyScalar(m, true));
      else stack_.push_back(parseNode(false, false, true));
    } else {
      stack_.push_back(emptyScalar(cur_->start, true));
    }
    if (type() == T::Value) {
      Mark m = cur_->end;
      advance();
      T t = type();
      if (t == T::FlowEntry || t == endType) stack_.push_back(emptyScalar(m, false));
      else stack_.push_back(parseNode(false, false, false));
    } else {
      stack_.push_back(emptyScalar(prevEnd_, false));
    }
  }

  void parseFlowMapping() {
    advance();
    bool first = true;
    for (;;) {
      if (type() == T::FlowMapEnd) break;
      if (!first) {
        if (type() != T::FlowEntry) fail(cur_->start, "流式映射中应为“,”或“}”");
        advance();
        if (type() == T::FlowMapEnd) break;
      }
      first = false;
      if (type() == T::FlowEntry) fail(cur_->start, "流式映射中不能有空项");
      if (type() == T::Key || type() == T::Value) {
        parseFlowPair(T::FlowMapEnd);
      } else {
        stack_.push_back(parseNode(false, false, true));
        stack_.push_back(emptyScalar(prevEnd_, false));
      }
    }
    advance();
  }
};

// ---------------------------------------------------------------------------------
// Comment placement

void appendLine(std::string& text, std::string_view line) {
  if (!text.empty()) text += '\n';
  text += line;
}

class CommentPlacer {
 public:
  CommentPlacer(DocumentSpans& doc) : doc_(doc) {
    const auto& spans = doc_.spans;
    auto endLess = [&](int a, int b) { return spans[a].end.pos < spans[b].end.pos; };
    // Nodes are finished in the order of their ends, children before their parent: only
    // the runs of equal ends need putting into pre-order. Sorting stays the fallback.
    byEnd_ = std::move(doc_.finished);
    if (byEnd_.size() == spans.size() && std::is_sorted(byEnd_.begin(), byEnd_.end(), endLess)) {
      for (auto run = byEnd_.begin(); run != byEnd_.end();) {
        auto runEnd = run + 1;
        while (runEnd != byEnd_.end() && !endLess(*run, *runEnd)) ++runEnd;
        if (runEnd - run > 1) std::sort(run, runEnd);
        run = runEnd;
      }
    } else {
      byEnd_.resize(spans.size());
      for (std::size_t k = 0; k < spans.size(); ++k) byEnd_[k] = static_cast<int>(k);
      std::stable_sort(byEnd_.begin(), byEnd_.end(), endLess);
    }
    entries_ = std::move(doc_.entries);
  }

  void place(const std::vector<const Trivia*>& items) {
    std::size_t k = 0;
    while (k < items.size()) {
      if (items[k]->trailing) {
        placeTrailing(*items[k]);
        ++k;
        continue;
      }
      // A run of full-line comments and blank lines with no content between them.
      std::size_t runEnd = k;
      int next = nextEntry(items[k]->mark.pos);
      while (runEnd < items.size() && !items[runEnd]->trailing &&
             nextEntry(items[runEnd]->mark.pos) == next && lastEnding(items[runEnd]->mark.pos) == lastEnding(items[k]->mark.pos))
        ++runEnd;
      placeRun(items, k, runEnd);
      k = runEnd;
    }
  }

 private:
  DocumentSpans& doc_;
  std::vector<int> byEnd_;    // span indices ordered by end, pre-order among equals
  std::vector<int> entries_;  // entry spans in pre-order (ordered by start)

  // The span that ends last at or before `pos` (innermost among equals); -1 if none.
  int lastEnding(std::size_t pos) const {
    const auto& spans = doc_.spans;
    auto it = std::upper_bound(byEnd_.begin(), byEnd_.end(), pos,
                               [&](std::size_t p, int s) { return p < spans[s].end.pos; });
    if (it == byEnd_.begin()) return -1;
    return *(it - 1);
  }
  int nextEntry(std::size_t pos) const {
    const auto& spans = doc_.spans;
    auto it = std::upper_bound(entries_.begin(), entries_.end(), pos,
                               [&](std::size_t p, int s) { return p < spans[s].start.pos; });
    return it == entries_.end() ? -1 : *it;
  }
  int nextSpan(std::size_t pos) const {
    const auto& spans = doc_.spans;
    auto it = std::upper_bound(spans.begin(), spans.end(), pos,
                               [](std::size_t p, const Span& s) { return p < s.start.pos; });
    return it == spans.end() ? -1 : static_cast<int>(it - spans.begin());
  }
  int lastStarting(std::size_t pos) const {
    const auto& spans = doc_.spans;
    auto it = std::lower_bound(spans.begin(), spans.end(), pos,
                               [](const Span& s, std::size_t p) { return s.start.pos < p; });
    if (it == spans.begin()) return -1;
    return static_cast<int>(it - spans.begin()) - 1;
  }

  static void addLineComment(YamlNode& node, const std::string& text) {
    if (!node.lineComment.empty()) node.lineComment += ' ';
    node.lineComment += text;
  }

  void placeTrailing(const Trivia& c) {
    const auto& spans = doc_.spans;
    int e = lastEnding(c.mark.pos);
    if (e >= 0 && spans[e].end.line == c.mark.line) {
      addLineComment(*spans[e].node, c.text);
      return;
    }
    int s = lastStarting(c.mark.pos);
    if (s >= 0 && spans[s].blockScalar && spans[s].start.line == c.mark.line) {
      addLineComment(*spans[s].node, c.text);
      return;
    }
    int n = nextSpan(c.mark.pos);
    if (n >= 0) {
      addLineComment(*spans[n].node, c.text);
      return;
    }
    appendLine(doc_.document->footComment, c.text);
  }

  // The innermost block collection that has ended before the comment and whose entries
  // sit at or left of the comment's column, no deeper than `limit` if one is given.
  int footTarget(const Trivia& c, int limit) const {
    const auto& spans = doc_.spans;
    int s = lastEnding(c.mark.pos);
    std::vector<int> chain;
    for (; s >= 0; s = spans[s].parent) {
      if (spans[s].end.pos > c.mark.pos) break;
      if (spans[s].blockCollection) chain.push_back(s);
    }
    bool belowLimit = limit < 0;
    for (int k : chain) {
      if (k == limit) belowLimit = true;
      if (!belowLimit) continue;
      if (spans[k].indentCol <= c.mark.col) return k;
    }
    return -1;
  }

  void placeRun(const std::vector<const Trivia*>& items, std::size_t from, std::size_t to) {
    const auto& spans = doc_.spans;
    int next = nextEntry(items[from]->mark.pos);
    YamlNode* nextNode = next >= 0 ? spans[next].node : nullptr;
    int foot = -1;
    bool headMode = false, headStarted = false, pendingBlank = false;
    std::string head;
    for (std::size_t k = from; k < to; ++k) {
      const Trivia& t = *items[k];
      if (!t.comment) {
        pendingBlank = true;
        continue;
      }
      int target = headMode ? -1 : footTarget(t, foot);
      if (target >= 0) {
        YamlNode& n = *spans[target].node;
        if (!n.footComment.empty()) n.footComment += '\n';
        if (pendingBlank) n.footComment += '\n';
        n.footComment += t.text;
        foot = target;
      } else {
        headMode = true;
        if (!headStarted) {
          if (pendingBlank && nextNode) nextNode->blankLineBefore = true;
          headStarted = true;
        } else if (pendingBlank) {
          head += '\n';
        }
        appendLine(head, t.text);
      }
      pendingBlank = false;
    }
    if (pendingBlank && nextNode) {
      if (headStarted) head += '\n';
      else nextNode->blankLineBefore = true;
    }
    if (head.empty()) return;
    if (nextNode) {
      if (!nextNode->headComment.empty()) nextNode->headComment += '\n';
      nextNode->headComment += head;
    } else {
      while (!head.empty() && head.back() == '\n') head.pop_back();
      appendLine(doc_.document->footComment, head);
    }
  }
};

std::string positionText(const Mark& m) {
  return "第 " + std::to_string(m.line + 1) + " 行第 " + std::to_string(m.col + 1) + " 列：";
}

}  // namespace

Result<std::vector<YamlNodePtr>> parseYAMLStream(std::string_view text, bool* beyondLimits) {
  if (beyondLimits) *beyondLimits = false;
  try {
    checkCharacters(text);
    std::size_t items = 0;
    Scanner scanner(text, items);
    Parser parser(scanner, items);
    parser.parseStream();
    // Each document takes the comments from its first token up to the next document;
    // comments come in the order of the text.
    std::vector<const Trivia*> docTrivia;
    std::size_t next = 0;
    for (std::size_t d = 0; d < parser.docSpans.size(); ++d) {
      std::size_t to = d + 1 < parser.docSpans.size() ? parser.docSpans[d + 1].firstPos : text.size() + 1;
      docTrivia.clear();
      while (next < scanner.trivia.size() && scanner.trivia[next].mark.pos < to) docTrivia.push_back(&scanner.trivia[next++]);
      CommentPlacer placer(parser.docSpans[d]);
      placer.place(docTrivia);
    }
    return parser.documents;
  } catch (const ReadError& e) {
    if (beyondLimits) *beyondLimits = e.limit;
    return Error{positionText(e.mark) + e.message};
  }
}

Result<YamlNodePtr> parseYAML(std::string_view text, bool* beyondLimits) {
  auto docs = parseYAMLStream(text, beyondLimits);
  if (!docs.ok()) return docs.error();
  if (!docs->empty()) {
    std::size_t chosen = 0;
    while (chosen < docs->size() && (*docs)[chosen]->content.empty()) ++chosen;
    if (chosen == docs->size()) chosen = 0;
    YamlNodePtr doc = (*docs)[chosen];
    doc->documentsBefore.assign(docs->begin(), docs->begin() + static_cast<std::ptrdiff_t>(chosen));
    doc->documentsAfter.assign(docs->begin() + static_cast<std::ptrdiff_t>(chosen) + 1, docs->end());
    return doc;
  }
  // No document at all: keep the comments so that a rewrite does not lose them.
  auto doc = std::make_shared<YamlNode>();
  doc->kind = YamlKind::Document;
  std::string comments;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') appendLine(comments, line.substr(first));
    i = end + 1;
  }
  doc->headComment = comments;
  return doc;
}

}  // namespace orvel
