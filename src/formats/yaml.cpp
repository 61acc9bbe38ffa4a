// Node helpers of the YAML tree and the conversion of plain values into nodes.
#include "formats/yaml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "formats/yaml_internal.h"

namespace orvel {

YamlNodePtr newYamlScalar(std::string text, std::string tag) {
  auto n = std::make_shared<YamlNode>();
  n->kind = YamlKind::Scalar;
  n->text = std::move(text);
  n->tag = std::move(tag);
  return n;
}

YamlNodePtr newYamlMapping() {
  auto n = std::make_shared<YamlNode>();
  n->kind = YamlKind::Mapping;
  return n;
}

YamlNodePtr newYamlSequence() {
  auto n = std::make_shared<YamlNode>();
  n->kind = YamlKind::Sequence;
  return n;
}

YamlNodePtr newYamlDocument(YamlNodePtr root) {
  auto n = std::make_shared<YamlNode>();
  n->kind = YamlKind::Document;
  if (root) n->content.push_back(std::move(root));
  return n;
}

YamlNodePtr rootOf(const YamlNodePtr& node) {
  if (node && node->kind == YamlKind::Document && !node->content.empty()) return node->content[0];
  return node;
}

namespace {

// Index of the key node of the first pair whose key text is `key`, or npos.
std::size_t findKey(const YamlNode& map, std::string_view key) {
  for (std::size_t k = 0; k + 1 < map.content.size(); k += 2)
    if (map.content[k]->text == key) return k;
  return static_cast<std::size_t>(-1);
}

void appendPair(YamlNode& map, std::string_view key, YamlNodePtr value) {
  map.content.push_back(newYamlScalar(std::string(key)));
  map.content.push_back(std::move(value));
}

// A deep copy for a place of its own. Anchors stay with the original (a name defined
// twice is refused by some readers, and later aliases must keep pointing at it); the
// aliases inside stay aliases of the same nodes.
YamlNodePtr copyWithoutAnchors(const YamlNode& n) {
  auto c = std::make_shared<YamlNode>(n);
  c->anchor.clear();
  c->documentsBefore.clear();
  c->documentsAfter.clear();
  if (n.kind != YamlKind::Alias)
    for (YamlNodePtr& child : c->content) child = copyWithoutAnchors(*child);
  return c;
}

YamlNodePtr findOrReplace(YamlNode& map, std::string_view key, YamlKind kind) {
  std::size_t k = findKey(map, key);
  if (k != static_cast<std::size_t>(-1)) {
    YamlNodePtr& value = map.content[k + 1];
    if (yamlDeref(value)->kind != kind) {
      // The old value (an anchored one too) stays the target of its aliases.
      auto fresh = std::make_shared<YamlNode>();
      fresh->kind = kind;
      value = fresh;
    }
    return yamlOwn(value);
  }
  auto fresh = std::make_shared<YamlNode>();
  fresh->kind = kind;
  appendPair(map, key, fresh);
  return fresh;
}

}  // namespace

YamlNodePtr yamlDeref(const YamlNodePtr& node) {
  YamlNodePtr n = node;
  // The reader binds an alias only to a finished node that is not itself an alias; the
  // bound keeps a hand-made chain from looping.
  for (int hops = 0; n && n->kind == YamlKind::Alias && n->aliasTarget && hops < 64; ++hops) n = n->aliasTarget;
  return n;
}

YamlNodePtr yamlOwn(YamlNodePtr& slot) {
  if (!slot) return slot;
  if (slot->kind == YamlKind::Alias) {
    YamlNodePtr target = yamlDeref(slot);
    if (!target || target->kind == YamlKind::Alias) return slot;
    YamlNodePtr copy = copyWithoutAnchors(*target);
    // The place keeps its own comments; the node's content comes with the copy.
    copy->headComment = slot->headComment;
    copy->lineComment = slot->lineComment;
    copy->footComment = slot->footComment;
    copy->blankLineBefore = slot->blankLineBefore;
    copy->line = slot->line;
    copy->column = slot->column;
    slot = copy;
  } else if (!slot->anchor.empty()) {
    // The anchored original leaves the tree and stays the target of its aliases: the
    // writer puts it, anchor and all, at the first of them.
    slot = copyWithoutAnchors(*slot);
  }
  return slot;
}

YamlNodePtr yamlMapNode(const YamlNodePtr& map, std::string_view key) {
  YamlNodePtr m = yamlDeref(map);
  if (!m || m->kind != YamlKind::Mapping) return nullptr;
  std::size_t k = findKey(*m, key);
  if (k == static_cast<std::size_t>(-1)) return nullptr;
  return yamlDeref(m->content[k + 1]);
}

std::string yamlMapGet(const YamlNodePtr& map, std::string_view key) {
  YamlNodePtr value = yamlMapNode(map, key);
  if (!value || value->kind != YamlKind::Scalar) return {};
  return value->text;
}

YamlNodePtr yamlSeqEntryByID(const YamlNodePtr& seq, std::string_view id) {
  YamlNodePtr s = yamlDeref(seq);
  if (!s || s->kind != YamlKind::Sequence) return nullptr;
  for (const YamlNodePtr& slot : s->content) {
    YamlNodePtr element = yamlDeref(slot);
    if (element && element->kind == YamlKind::Mapping && yamlMapGet(element, "id") == id) return element;
  }
  return nullptr;
}

YamlNodePtr yamlMapMap(YamlNode& map, std::string_view key) {
  return findOrReplace(map, key, YamlKind::Mapping);
}

YamlNodePtr yamlMapSeq(YamlNode& map, std::string_view key) {
  return findOrReplace(map, key, YamlKind::Sequence);
}

void yamlMapSetNode(YamlNode& map, std::string_view key, YamlNodePtr node) {
  std::size_t k = findKey(map, key);
  if (k != static_cast<std::size_t>(-1)) {
    map.content[k + 1] = std::move(node);
  } else {
    appendPair(map, key, std::move(node));
  }
}

void yamlMapSetScalar(YamlNode& map, std::string_view key, std::string_view text) {
  std::size_t k = findKey(map, key);
  if (k == static_cast<std::size_t>(-1)) {
    appendPair(map, key, newYamlScalar(std::string(text), "!!str"));
    return;
  }
  YamlNodePtr& slot = map.content[k + 1];
  if (!slot->anchor.empty()) {
    // Its aliases keep the old value: the anchored node leaves the tree with it (see
    // yamlOwn), and this place gets a node of its own with the same style and comments.
    auto fresh = std::make_shared<YamlNode>(*slot);
    fresh->anchor.clear();
    slot = fresh;
  }
  YamlNode& value = *slot;
  value.kind = YamlKind::Scalar;
  value.text = std::string(text);
  value.tag = "!!str";
  value.content.clear();
  value.aliasTarget.reset();
}

void yamlMapSetInt(YamlNode& map, std::string_view key, std::int64_t number) {
  yamlMapSetNode(map, key, newYamlScalar(std::to_string(number), "!!int"));
}

void yamlMapRemove(YamlNode& map, std::string_view key) {
  std::size_t k = findKey(map, key);
  if (k == static_cast<std::size_t>(-1)) return;
  map.content.erase(map.content.begin() + static_cast<std::ptrdiff_t>(k),
                    map.content.begin() + static_cast<std::ptrdiff_t>(k) + 2);
}

namespace {

std::vector<std::uint32_t> codePoints(std::string_view s) {
  std::vector<std::uint32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    std::size_t len = yaml_detail::decodeUtf8(s, i, cp);
    if (len == 0) {
      cp = 0xFFFD;  // a stray byte counts as one replacement character
      len = 1;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool isDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// Letters: ASCII letters and, beyond ASCII, everything except the common punctuation,
// symbol and digit blocks (keys here are model names; this is close enough to the
// Unicode letter classes for the order to be stable and sensible).
bool isLetter(std::uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK symbols and punctuation
  if (c >= 0xFF00 && c <= 0xFF20) return false;  // full-width punctuation and digits
  if ((c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65)) return false;
  if (c >= 0x0300 && c <= 0x036F) return false;  // combining marks
  if (c >= 0xD800 && c <= 0xF8FF) return false;  // surrogates, private use
  if (c >= 0x1F000) return false;                // emoji and other symbols
  return true;
}

}  // namespace

bool yamlKeyLess(std::string_view a, std::string_view b) {
  std::vector<std::uint32_t> ar = codePoints(a), br = codePoints(b);
  bool digits = false;
  for (std::size_t i = 0; i < ar.size() && i < br.size(); ++i) {
    if (ar[i] == br[i]) {
      digits = isDigit(ar[i]);
      continue;
    }
    bool al = isLetter(ar[i]), bl = isLetter(br[i]);
    if (al && bl) return ar[i] < br[i];
    if (al || bl) return digits ? al : bl;
    // Neither is a letter: compare the digit runs that start here as numbers. After a
    // run of digits that holds one other than 0, a 0 here is significant, so both
    // numbers start from 1.
    std::uint64_t an = 0, bn = 0;
    if (ar[i] == '0' || br[i] == '0') {
      for (std::size_t j = i; j-- > 0 && isDigit(ar[j]);) {
        if (ar[j] != '0') {
          an = bn = 1;
          break;
        }
      }
    }
    std::size_t ai = i, bi = i;
    for (; ai < ar.size() && isDigit(ar[ai]); ++ai) an = an * 10 + (ar[ai] - '0');
    for (; bi < br.size() && isDigit(br[bi]); ++bi) bn = bn * 10 + (br[bi] - '0');
    if (an != bn) return static_cast<std::int64_t>(an) < static_cast<std::int64_t>(bn);
    if (ai != bi) return ai < bi;
    return ar[i] < br[i];
  }
  return ar.size() < br.size();
}

namespace {

struct EncodeError {
  std::string message;
};

YamlNodePtr encodeValue(const Json& v, int depth) {
  if (depth > 200) throw EncodeError{"值的嵌套过深"};
  switch (v.type()) {
    case Json::value_t::object: {
      std::vector<std::string> keys;
      keys.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
      // A stable merge sort: it stays within bounds even if an odd pair of keys is
      // ordered inconsistently.
      std::stable_sort(keys.begin(), keys.end(),
                       [](const std::string& x, const std::string& y) { return yamlKeyLess(x, y); });
      YamlNodePtr map = newYamlMapping();
      for (const std::string& key : keys) {
        if (!yaml_detail::validUtf8(key)) throw EncodeError{"键不是合法的 UTF-8 文本"};
        map->content.push_back(newYamlScalar(key, "!!str"));
        map->content.push_back(encodeValue(v.at(key), depth + 1));
      }
      return map;
    }
    case Json::value_t::array: {
      YamlNodePtr seq = newYamlSequence();
      for (const Json& item : v) seq->content.push_back(encodeValue(item, depth + 1));
      return seq;
    }
    case Json::value_t::string: {
      const std::string& s = v.get_ref<const std::string&>();
      if (!yaml_detail::validUtf8(s)) throw EncodeError{"文本不是合法的 UTF-8"};
      return newYamlScalar(s, "!!str");
    }
    case Json::value_t::boolean:
      return newYamlScalar(v.get<bool>() ? "true" : "false", "!!bool");
    case Json::value_t::number_integer:
      return newYamlScalar(std::to_string(v.get<std::int64_t>()), "!!int");
    case Json::value_t::number_unsigned:
      return newYamlScalar(std::to_string(v.get<std::uint64_t>()), "!!int");
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (std::isnan(d)) return newYamlScalar(".nan", "!!float");
      if (std::isinf(d)) return newYamlScalar(d > 0 ? ".inf" : "-.inf", "!!float");
      // The shortest text that reads back as the same number; integral values keep
      // their ".0" so that they stay floats.
      return newYamlScalar(Json(d).dump(), "!!float");
    }
    case Json::value_t::null:
      return newYamlScalar("null", "!!null");
    default:
      break;
  }
  throw EncodeError{"不支持的值类型"};
}

}  // namespace

Result<YamlNodePtr> encodeYAML(const Json& value) {
  try {
    return encodeValue(value, 0);
  } catch (const EncodeError& e) {
    return Error{"无法转换为 YAML：" + e.message};
  }
}

}  // namespace orvel
