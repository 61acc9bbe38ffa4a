// YAML as an editable node tree: a reader that keeps comments, styles, tags and key
// order, the node helpers the client writers use, and one fixed output convention.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.h"
#include "platform/result.h"

namespace orvel {

enum class YamlKind { Document, Sequence, Mapping, Scalar, Alias };

// How a node was or is to be written. None and Plain leave the choice to the writer
// (plain where YAML allows it); the quoted and block styles are kept; Flow keeps a
// collection on one line where that can hold it.
enum class YamlStyle { None, Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Flow };

struct YamlNode;
using YamlNodePtr = std::shared_ptr<YamlNode>;

struct YamlNode {
  YamlKind kind = YamlKind::Scalar;
  YamlStyle style = YamlStyle::None;
  // "!!str", "!!int", ... for the standard types, "!name" for local tags, the full
  // URI for others; empty when the type follows from the text.
  std::string tag;
  std::string text;  // a scalar's text; an alias's anchor name
  // A document's single root (none for an empty document); a sequence's elements;
  // a mapping's keys and values alternating.
  std::vector<YamlNodePtr> content;
  // Comment lines including their "#". A head comment may hold empty lines for the
  // blank lines between its comment lines; a foot comment may start with one.
  std::string headComment;
  std::string lineComment;
  std::string footComment;
  bool blankLineBefore = false;  // an empty line separated this entry from the one before
  std::string anchor;
  // For aliases: the anchored node (kept alive, so that an alias can stand in for it
  // when the node itself is removed from the tree).
  YamlNodePtr aliasTarget;
  int line = 0;    // 1-based position where the node was read; 0 for new nodes
  int column = 0;
  // Documents only: whether "---" / "..." were written in the source.
  bool explicitStart = false;
  bool explicitEnd = false;
  // Documents only, as parseYAML gives them: the other documents of the same file,
  // so that writing this one back with renderYAML keeps them around it.
  std::vector<YamlNodePtr> documentsBefore;
  std::vector<YamlNodePtr> documentsAfter;
};

YamlNodePtr newYamlScalar(std::string text, std::string tag = {});
YamlNodePtr newYamlMapping();
YamlNodePtr newYamlSequence();
YamlNodePtr newYamlDocument(YamlNodePtr root);

// ---- reading ----
// The document of the text that edits go to: the first one with content, or the
// first one when none has any. The file's other documents travel with it
// (documentsBefore / documentsAfter), so renderYAML of it writes the whole file back.
// A text without any document (empty, or only comments) gives a document without
// content that still carries those comments. Errors name the line and column.
// `beyondLimits`, when given, tells a refusal for a text that goes beyond what this
// reader takes (nesting depth, alias expansion, number of nodes) from one for a text
// that is not YAML: the caller must not call the first "not valid".
Result<YamlNodePtr> parseYAML(std::string_view text, bool* beyondLimits = nullptr);
// Every document of the stream, in order.
Result<std::vector<YamlNodePtr>> parseYAMLStream(std::string_view text, bool* beyondLimits = nullptr);

// ---- looking up (as a client reads the file: an alias stands for its node) ----
// A document's first child, or the node itself.
YamlNodePtr rootOf(const YamlNodePtr& node);
// The node an alias stands for; any other node itself.
YamlNodePtr yamlDeref(const YamlNodePtr& node);
// The value of the first pair whose key text is `key`; null when `map` is not a mapping
// or has no such key.
YamlNodePtr yamlMapNode(const YamlNodePtr& map, std::string_view key);
// The text of that value when it is a scalar; "" otherwise.
std::string yamlMapGet(const YamlNodePtr& map, std::string_view key);
// The first element of the sequence that is a mapping whose "id" text equals `id`.
// Read-only: to edit an element, make its slot the document's own with yamlOwn.
YamlNodePtr yamlSeqEntryByID(const YamlNodePtr& seq, std::string_view id);

// ---- changing (the caller makes sure `map` is a mapping) ----
// Makes the node in `slot` one that can be changed without changing any other place
// of the document, and returns it: an alias becomes a copy of the node it stands for
// (the user's entries stay where the client reads them, the other aliases keep their
// meaning); an anchored node gives way to an unanchored copy, the original staying the
// target of its aliases. Any other node is returned as it is.
YamlNodePtr yamlOwn(YamlNodePtr& slot);
// The mapping / sequence under `key`, made the document's own (yamlOwn): found (an
// alias of one is copied into its place), put in place of a value of another kind, or
// appended with its key at the end.
YamlNodePtr yamlMapMap(YamlNode& map, std::string_view key);
YamlNodePtr yamlMapSeq(YamlNode& map, std::string_view key);
// Replaces the value of the first pair with `key`, or appends the pair.
void yamlMapSetNode(YamlNode& map, std::string_view key, YamlNodePtr node);
// Makes the value a "!!str" scalar holding `text`, keeping its style and comments; an
// anchored value leaves its old text to its aliases.
void yamlMapSetScalar(YamlNode& map, std::string_view key, std::string_view text);
void yamlMapSetInt(YamlNode& map, std::string_view key, std::int64_t number);
// Removes the first pair with `key`.
void yamlMapRemove(YamlNode& map, std::string_view key);

// ---- converting and writing ----
// A plain value as a node tree: objects with their keys in yamlKeyLess order, arrays
// in order, texts as "!!str", numbers, booleans and null with their own tags.
Result<YamlNodePtr> encodeYAML(const Json& value);
// The order of map keys in encodeYAML: text compared by characters, with runs of
// digits compared as numbers (so "model9" comes before "model10").
bool yamlKeyLess(std::string_view a, std::string_view b);
// Block style, two spaces per level, no line wrapping, comments and order as the tree
// holds them, no document marker, one final line feed. A document that parseYAML took
// from a file of several is written with the file's other documents, separated by "---".
Result<std::string> renderYAML(const YamlNode& node);
// Several documents, separated by "---".
Result<std::string> renderYAMLStream(const std::vector<YamlNodePtr>& documents);

}  // namespace orvel
