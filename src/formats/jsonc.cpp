#include "formats/jsonc.h"
#include "formats/trailing_commas.h"

#include <algorithm>

#include "platform/platform.h"

namespace orvel {

namespace {

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The first position at or after `from` whose byte is one of `stops`, or the text's
// size. A table lookup per byte: the standard find_first_of looks each byte up in the
// set of stops with a call of its own.
struct ByteSet {
  bool has[256] = {};
  constexpr ByteSet(std::string_view bytes) {
    for (char c : bytes) has[static_cast<unsigned char>(c)] = true;
  }
};

std::size_t findAny(std::string_view text, std::size_t from, const ByteSet& stops) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  while (from < n && !stops.has[p[from]]) ++from;
  return from;
}

constexpr ByteSet kOutside("\"'/");
constexpr ByteSet kInDouble("\"\\");
constexpr ByteSet kInSingle("'\\");

}  // namespace

std::string walkJSONC(std::string_view text,
                      const std::function<void(const std::string& comment)>& onComment) {
  // Copied a run at a time: between the characters that change the state, nothing
  // needs looking at (a megabyte of JSON is mostly such runs).
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t at = findAny(text, i, kOutside);
    if (at == n) {
      out.append(text, i, n - i);
      break;
    }
    out.append(text, i, at - i);
    const char c = text[at];
    const char next = at + 1 < n ? text[at + 1] : '\0';
    if (c == '"' || c == '\'') {
      // A string runs to its closing quote; a backslash takes the next character along.
      const ByteSet& stops = c == '"' ? kInDouble : kInSingle;
      std::size_t j = at + 1;
      for (;;) {
        j = findAny(text, j, stops);
        if (j == n) break;
        if (text[j] == c) {
          ++j;
          break;
        }
        j = std::min(j + 2, n);
      }
      out.append(text, at, j - at);
      i = j;
    } else if (next == '/') {
      const std::size_t end = text.find('\n', at + 2);
      if (end == std::string_view::npos) {
        onComment(std::string(text.substr(at)));
        break;
      }
      onComment(std::string(text.substr(at, end + 1 - at)));
      out += '\n';  // keeps the line structure of the output
      i = end + 1;
    } else if (next == '*') {
      const std::size_t end = text.find("*/", at + 2);
      if (end == std::string_view::npos) {
        onComment(std::string(text.substr(at)));
        break;
      }
      onComment(std::string(text.substr(at, end + 2 - at)));
      i = end + 2;
    } else {
      out += c;
      i = at + 1;
    }
  }
  return out;
}

std::vector<std::string> keysInTextOrder(std::string_view text, std::string_view topKey) {
  std::vector<std::string> keys;
  const std::size_t n = text.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  int depth = 0;
  bool awaiting = false;  // the value of a top-level `topKey` comes next
  int inside = 0;         // the depth of the keys collected, while inside that value
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t j = i + 1;
      for (;;) {
        j = findAny(text, j, kInDouble);
        if (j >= n || text[j] == '"') break;
        j += 2;
      }
      if (j >= n) return {};
      std::size_t k = j + 1;
      while (k < n && space(text[k])) ++k;
      const bool isKey = k < n && text[k] == ':';
      if (!isKey) {
        awaiting = false;
      } else if (depth == 1 || (inside && depth == inside)) {
        Result<Json> key = parseJSON(text.substr(i, j + 1 - i));
        if (!key || !key->is_string()) return {};
        const std::string& name = key->get_ref<const std::string&>();
        if (depth == 1) {
          awaiting = name == topKey;
        } else if (std::find(keys.begin(), keys.end(), name) == keys.end()) {
          keys.push_back(name);
        }
      }
      i = j;
    } else if (c == '{' || c == '[') {
      ++depth;
      if (awaiting && c == '{') {
        keys.clear();  // a later top-level `topKey` replaces an earlier one
        inside = depth;
      }
      awaiting = false;
    } else if (c == '}' || c == ']') {
      if (depth == inside) inside = 0;
      --depth;
    } else if (!space(c) && c != ':' && c != ',') {
      awaiting = false;  // a number, true, false or null
    }
  }
  return keys;
}

std::string stripJSONC(std::string_view text) {
  return walkJSONC(text, [](const std::string&) {});
}

std::vector<std::string> extractJSONCComments(std::string_view text) {
  std::vector<std::string> comments;
  walkJSONC(text, [&](const std::string& comment) { comments.push_back(comment); });
  return comments;
}

std::string withLeadingComments(std::string_view oldText, std::string_view newText) {
  std::vector<std::string> comments = extractJSONCComments(oldText);
  if (comments.empty()) return std::string(newText);
  std::string out;
  for (const std::string& comment : comments) {
    out += comment;
    // A comment that the end of the old file cut short is completed: a block comment
    // left open would swallow the new text, and a line comment gets the line feed it
    // will have when the file is read again (so a second write gives the same text).
    if (comment.starts_with("/*")) {
      if (comment.size() < 4 || !comment.ends_with("*/")) out += " */";
    } else if (!comment.ends_with('\n')) {
      out += '\n';
    }
    out += '\n';
  }
  out += newText;
  return out;
}

namespace {

thread_local const std::map<std::string, std::string>* tOverlay = nullptr;

// The file's text as the readers see it: from the overlay when it holds the path.
Result<std::string> readThrough(const std::string& path) {
  if (tOverlay) {
    auto it = tOverlay->find(path);
    if (it != tOverlay->end()) return it->second;
  }
  return platform::readFile(path);
}

}  // namespace

ReadOverlay::ReadOverlay(const std::map<std::string, std::string>& files) : previous_(tOverlay) {
  tOverlay = &files;
}

ReadOverlay::~ReadOverlay() { tOverlay = previous_; }

namespace {

SharedJson parseJSONCObject(const std::string& text) {
  Result<SharedJson> parsed = parseJSONShared(stripJSONC(text));
  if (!parsed || !(*parsed)->is_object()) return nullptr;
  return *parsed;
}

}  // namespace

SharedJson readJSON(const std::string& path) {
  Result<std::string> text = readThrough(path);
  if (!text) return nullptr;
  detail::ParseMemo* memo = detail::parseMemo();
  if (!memo) return parseJSONCObject(*text);
  if (auto it = memo->jsonc.find(*text); it != memo->jsonc.end()) return it->second;
  SharedJson doc = parseJSONCObject(*text);
  memo->jsonc.emplace(std::move(*text), doc);
  return doc;
}

const Json& jsonObjectOrEmpty(const SharedJson& doc) {
  static const Json empty = Json::object();
  return doc ? *doc : empty;
}

Result<Json> parseJSONObject(std::string_view text, std::string_view label) {
  std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) return Json::object();
  const std::string message = std::string(label) + " 不是合法 JSON";
  Result<Json> parsed = parseJSON(stripJSONC(trimmed));
  if (!parsed) return wrapError(message, parsed.error());
  if (parsed->is_null()) return Json::object();
  if (!parsed->is_object()) return wrapError(message, Error{"顶层不是对象"});
  return parsed;
}

std::string withoutTrailingCommas(std::string_view text) {
  // Comments are walked past (a comma inside one is the user's prose), strings too.
  std::string out(text);
  bool inString = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      i = out.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      i = out.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == ',') {
      std::size_t j = i + 1;
      for (;;) {
        while (j < out.size() && (out[j] == ' ' || out[j] == '\t' || out[j] == '\r' || out[j] == '\n')) ++j;
        if (j + 1 < out.size() && out[j] == '/' && out[j + 1] == '/') {
          j = out.find('\n', j);
          if (j == std::string::npos) j = out.size();
        } else if (j + 1 < out.size() && out[j] == '/' && out[j + 1] == '*') {
          j = out.find("*/", j + 2);
          j = j == std::string::npos ? out.size() : j + 2;
        } else {
          break;
        }
      }
      // A space in its place keeps every line and column of the text where it was.
      if (j < out.size() && (out[j] == '}' || out[j] == ']')) out[i] = ' ';
    }
  }
  return out;
}

std::string readText(const std::string& path) {
  Result<std::string> text = readThrough(path);
  return text ? std::move(text).value() : std::string();
}

Json& ensureObject(Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) object = Json::object();
  Json* current = &object;
  for (std::string_view key : keys) {
    Json& child = (*current)[std::string(key)];
    if (!child.is_object()) child = Json::object();
    current = &child;
  }
  return *current;
}

void setBoolField(Json& object, std::string_view key, std::optional<bool> value) {
  if (value) {
    object[std::string(key)] = *value;
  } else if (object.is_object()) {
    object.erase(std::string(key));
  }
}

Json toAnySlice(const std::vector<std::string>& texts) {
  Json array = Json::array();
  for (const std::string& text : texts) array.push_back(text);
  return array;
}

}  // namespace orvel
