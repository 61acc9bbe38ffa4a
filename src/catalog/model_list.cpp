// The station's model list read straight from RapidJSON's tokenizer. A catalogue holds
// thousands of models, and building nlohmann's tree of it costs several times the
// tokenizing; the tree reader stays the reference and gives every error text.
#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "catalog/model_list.h"
#include "formats/json.h"

namespace orvel::detail {

namespace {

using Document = rapidjson::Document;
using Value = rapidjson::Value;

// Well-formed UTF-8 only: no overlong form, no surrogate, nothing past U+10FFFF. A lone
// "\udc00" escape reaches here as the bytes of a surrogate and is refused too.
bool wellFormedUTF8(const char* text, std::size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < size) {
    const unsigned c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
      return i + k < size && s[i + k] >= lo && s[i + k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (!cont(1, lo, hi) || !cont(2)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

// Builds the document and holds it to what the tree reader accepts: the nesting bound,
// well-formed strings and keys, numbers converted as nlohmann converts them. Returning
// false stops the parse.
struct Checked {
  Document& doc;
  std::size_t depth = 0;

  bool Null() { return doc.Null(); }
  bool Bool(bool b) { return doc.Bool(b); }
  // Numbers arrive as their text (kParseNumbersAsStringsFlag).
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
    const std::string token(text, size);  // strto* want a terminated text
    const char* begin = token.c_str();
    char* end = nullptr;
    const bool integral = token.find_first_of(".eE") == std::string::npos;
    if (integral && token[0] == '-') {
      errno = 0;
      const long long v = std::strtoll(begin, &end, 10);
      // "-0" is a signed zero in nlohmann's tree and would be an unsigned one here.
      if (errno == 0 && end == begin + size) return v != 0 && doc.Int64(v);
    } else if (integral) {
      errno = 0;
      const unsigned long long v = std::strtoull(begin, &end, 10);
      if (errno == 0 && end == begin + size) return doc.Uint64(v);
    }
    // A fraction, an exponent or an integer past 64 bits; nlohmann refuses infinity.
    const double v = std::strtod(begin, &end);
    return end == begin + size && std::isfinite(v) && doc.Double(v);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    return wellFormedUTF8(s, n) && doc.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    return wellFormedUTF8(s, n) && doc.Key(s, n, copy);
  }
  bool StartObject() { return ++depth <= kMaxJSONDepth && doc.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth;
    return doc.EndObject(members);
  }
  bool StartArray() { return ++depth <= kMaxJSONDepth && doc.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth;
    return doc.EndArray(elements);
  }
};

// Parses in place: strings are decoded inside `text` (which ends with its NUL and holds no
// other) and the document points into it.
struct Parse {
  std::string& text;
  bool ok = false;

  bool operator()(Document& doc) {
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::Reader reader;
    Checked checked{doc};
    constexpr unsigned flags =
        rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
    ok = !reader.Parse<flags>(stream, checked).IsError() && stream.Tell() == text.size();
    return ok;
  }
};

bool sameLetters(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view nameOf(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// fieldOf over a document that still holds repeated keys: an exact match wins and the
// last of repeated keys counts (the tree keeps the last); else, among keys that differ
// only in ASCII case, the first in byte order (the tree's order).
const Value* field(const Value& object, std::string_view key) {
  const Value* exact = nullptr;
  const Value* folded = nullptr;
  std::string_view foldedName;
  for (const auto& member : object.GetObject()) {
    const std::string_view name = nameOf(member.name);
    if (name.size() != key.size()) continue;
    if (name == key) {
      exact = &member.value;
    } else if (!exact && sameLetters(name, key) && (!folded || name <= foldedName)) {
      folded = &member.value;
      foldedName = name;
    }
  }
  return exact ? exact : folded;
}

bool absent(const Value* v) { return !v || v->IsNull(); }

bool readText(const Value& object, std::string_view key, std::string& out) {
  const Value* v = field(object, key);
  if (absent(v)) return true;
  if (!v->IsString()) return false;
  out.assign(v->GetString(), v->GetStringLength());
  return true;
}

bool readFlag(const Value& object, std::string_view key, std::optional<bool>& out) {
  const Value* v = field(object, key);
  if (absent(v)) return true;
  if (!v->IsBool()) return false;
  out = v->GetBool();
  return true;
}

bool readInteger(const Value& object, std::string_view key, std::optional<std::int64_t>& out) {
  const Value* v = field(object, key);
  if (absent(v)) return true;
  if (!v->IsNumber() || v->IsDouble() || !v->IsInt64()) return false;
  out = v->GetInt64();
  return true;
}

bool readTextList(const Value& object, std::string_view key, std::vector<std::string>& out) {
  const Value* v = field(object, key);
  if (absent(v)) return true;
  if (!v->IsArray()) return false;
  std::vector<std::string> list;
  list.reserve(v->Size());
  for (const Value& e : v->GetArray()) {
    if (e.IsNull()) {
      list.emplace_back();
    } else if (e.IsString()) {
      list.emplace_back(e.GetString(), e.GetStringLength());
    } else {
      return false;
    }
  }
  out = std::move(list);
  return true;
}

// The same tree nlohmann builds: repeated keys keep the last value. Nesting is bounded
// by the parse.
Json toTree(const Value& v) {
  switch (v.GetType()) {
    case rapidjson::kNullType: return nullptr;
    case rapidjson::kFalseType: return false;
    case rapidjson::kTrueType: return true;
    case rapidjson::kStringType: return std::string(v.GetString(), v.GetStringLength());
    case rapidjson::kNumberType:
      if (v.IsDouble()) return v.GetDouble();
      if (v.IsInt64() && v.GetInt64() < 0) return v.GetInt64();
      return v.GetUint64();
    case rapidjson::kArrayType: {
      Json out = Json::array();
      for (const Value& e : v.GetArray()) out.push_back(toTree(e));
      return out;
    }
    case rapidjson::kObjectType: {
      Json out = Json::object();
      for (const auto& m : v.GetObject()) out[std::string(nameOf(m.name))] = toTree(m.value);
      return out;
    }
  }
  return nullptr;
}

bool readItem(const Value& object, catalogItem& item) {
  if (object.IsNull()) return true;
  if (!object.IsObject()) return false;
  if (!(readText(object, "id", item.ID) && readText(object, "credits", item.Credits) &&
        readText(object, "landing_rate", item.LandingRate) && readText(object, "type", item.Type) &&
        readFlag(object, "supports_tool_call", item.SupportsToolCall) &&
        readFlag(object, "supports_reasoning", item.SupportsReasoning) &&
        readFlag(object, "only_reasoning", item.OnlyReasoning) &&
        readTextList(object, "reasoning_supported_efforts", item.ReasoningEfforts) &&
        readText(object, "reasoning_default_effort", item.DefaultEffort) &&
        readFlag(object, "supports_images", item.SupportsImages) &&
        readFlag(object, "supports_video", item.SupportsVideo) &&
        readInteger(object, "context_length", item.ContextLength) &&
        readInteger(object, "max_allowed_size", item.MaxAllowedSize) &&
        readInteger(object, "max_output_tokens", item.MaxOutputTokens) &&
        readInteger(object, "max_out_available", item.MaxOutAvailable)))
    return false;
  if (const Value* specs = field(object, "video_specs"); !absent(specs)) item.VideoSpecs = toTree(*specs);
  return true;
}

}  // namespace

std::optional<std::vector<catalogItem>> quickModelList(std::string_view body) {
  // A NUL byte would read as the end of the text; no JSON text holds one.
  if (body.size() > UINT32_MAX || std::memchr(body.data(), '\0', body.size())) return std::nullopt;
  std::string text(body);  // declared before the document, which points into it
  Document doc;
  Parse parse{text};
  doc.Populate(parse);
  if (!parse.ok) return std::nullopt;

  std::vector<catalogItem> catalog;
  if (doc.IsNull()) return catalog;
  if (!doc.IsObject()) return std::nullopt;
  const Value* data = field(doc, "data");
  if (absent(data)) return catalog;
  if (!data->IsArray()) return std::nullopt;
  catalog.reserve(data->Size());
  for (const Value& element : data->GetArray()) {
    catalogItem item;
    if (!readItem(element, item)) return std::nullopt;
    if (!item.ID.empty()) catalog.push_back(std::move(item));
  }
  return catalog;
}

}  // namespace orvel::detail
